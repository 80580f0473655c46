#include "engine/channel.h"

#include "dsp/shared_tables.h"

namespace vellamorn {

Channel::Channel() {
  // Once the voices exist: the oscillators' step table (the first channel
  // builds it, later ones find it).
  ensureMinBlepTable();
  // Once the audio device list is set up: the spectral oscillators'
  // interpolation table, likewise.
  ensureInterpTable();
}

void Channel::setSampleRate(float rate) { sampleRate = rate; }

void Channel::setBlockSize(int frames) { blockSize = frames; }

void Channel::executeCommands() {}

void Channel::finishPatch() {}

void Channel::render(SampleBuffer& /*mix*/) {
  executeCommands();
  if (!active) return;
}

}  // namespace vellamorn
