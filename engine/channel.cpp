#include "engine/channel.h"

namespace vellamorn {

void Channel::setSampleRate(float rate) { sampleRate = rate; }

void Channel::setBlockSize(int frames) { blockSize = frames; }

void Channel::executeCommands() {}

void Channel::finishPatch() {}

void Channel::render(SampleBuffer& /*mix*/) {
  executeCommands();
  if (!active) return;
}

}  // namespace vellamorn
