#include "engine/channel.h"

#include "dsp/shared_tables.h"

namespace vellamorn {

Channel::Channel() {
  ensureMinBlepTable();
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
