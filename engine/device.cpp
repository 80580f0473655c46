#include "engine/device.h"

namespace vellamorn {

Device::Device(const DeviceSetup& setup)
    : slot_(setup.slot),
      inputCount_(setup.info.inputs),
      outputCount_(setup.info.outputs),
      groupCount_(setup.info.groupCount()) {
  for (std::int32_t i = 0; i < outputCount_; ++i) outputs_[i].init(2, SampleBuffer::kBlockFrames);
  if (groupCount_ > 0) groups_ = std::make_unique<ModGroup[]>(static_cast<std::size_t>(groupCount_));
}

bool Device::isUpstream(std::int32_t i) const {
  return inputs_[i].source != nullptr && inputs_[i].source->slot_ < slot_;
}

void Device::markReachable() {
  reachable_ = true;
  for (std::int32_t i = 0; i < inputCount_; ++i) {
    if (isUpstream(i)) inputs_[i].source->markReachable();
  }
}

bool Device::isSelfEnding() {
  // All four ports, whatever inputCount says: a port the class does not read
  // but that a connection has set still joins the chain.
  bool selfEnding = true;
  for (std::int32_t i = 0; i < kMaxPorts; ++i) {
    if (isUpstream(i) && !inputs_[i].source->isSelfEnding()) selfEnding = false;
  }
  return selfEnding;
}

float Device::tailTime(const BlockContext& context) {
  if (cachedTail_ >= 0.0f) return cachedTail_;
  // Converging paths count once each: the longest, not the sum.
  float longest = 0.0f;
  for (std::int32_t i = 0; i < kMaxPorts; ++i) {
    if (!isUpstream(i)) continue;
    const float t = inputs_[i].source->tailTime(context);
    if (t > longest) longest = t;
  }
  cachedTail_ = longest + ownTailTime(context);
  return cachedTail_;
}

void Device::state(StateArchive& archive) {
  // Outputs are read a block late by devices in lower slots (a modulator's
  // input), so they are state too; a modulator's control step changes with
  // its rate.
  for (std::int32_t i = 0; i < outputCount_; ++i) archive.buffer(outputs_[i], SampleBuffer::kBlockFrames);
  archive.value(controlRate_);
  archive.value(reachable_);
  archive.value(soundingLatch_);
  archive.value(cachedTail_);
}

}  // namespace vellamorn
