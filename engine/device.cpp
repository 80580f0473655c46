#include "engine/device.h"

#include "engine/mod_group.h"

namespace vellamorn {

Device::Device(const DeviceSetup& setup)
    : inputCount(setup.info.inputs),
      outputCount(setup.info.outputs),
      groupCount(setup.info.groupCount()),
      slot(setup.slot) {
  for (std::int32_t i = 0; i < outputCount; ++i) outputs[i].init(2, SampleBuffer::kBlockFrames);
  if (groupCount > 0) {
    modGroups = static_cast<ModGroup**>(allocZeroed(sizeof(ModGroup*) * static_cast<std::size_t>(groupCount)));
    for (std::int32_t g = 0; g < groupCount; ++g) modGroups[g] = new ModGroup();
  }
}

Device::~Device() {
  for (std::int32_t g = 0; g < groupCount; ++g) delete modGroups[g];
  freeBlock(modGroups);
}

bool Device::isUpstream(std::int32_t i) const {
  return inputs[i].source != nullptr && inputs[i].source->slot < slot;
}

void Device::markReachable() {
  reachable = true;
  for (std::int32_t i = 0; i < inputCount; ++i) {
    if (isUpstream(i)) inputs[i].source->markReachable();
  }
}

bool Device::isSelfEnding() {
  // All four ports, whatever inputCount says: a port the class does not read
  // but that a connection has set still joins the chain.
  bool selfEnding = true;
  for (std::int32_t i = 0; i < kMaxPorts; ++i) {
    if (isUpstream(i) && !inputs[i].source->isSelfEnding()) selfEnding = false;
  }
  return selfEnding;
}

float Device::tailTime(const BlockContext& context) {
  if (cachedTail >= 0.0f) return cachedTail;
  // Converging paths count once each: the longest, not the sum.
  float longest = 0.0f;
  for (std::int32_t i = 0; i < kMaxPorts; ++i) {
    if (!isUpstream(i)) continue;
    const float t = inputs[i].source->tailTime(context);
    if (t > longest) longest = t;
  }
  cachedTail = longest + ownTailTime(context);
  return cachedTail;
}

}  // namespace vellamorn
