#include "engine/device_list.h"

#include "engine/device.h"
#include "core/memory.h"
#include "engine/param_address.h"

namespace vellamorn {

DeviceList::DeviceList(std::int32_t slotCount) : capacity(slotCount) {}

void DeviceList::setLayout(const DeviceListLayout& layout) {
  outputSlot = layout.outputSlot;
  forwardNotes = layout.forwardNotes;
  trackActivity = layout.trackActivity;
  trackSelfEnding = layout.trackSelfEnding;
}

Device* DeviceList::at(std::int32_t slot) const {
  return (slot >= 0 && slot < capacity) ? slots[slot] : nullptr;
}

void DeviceList::place(std::int32_t slot, Device* device) {
  if (slot < 0 || slot >= capacity) {
    destroyDevice(device);
    return;
  }
  if (slots[slot] != nullptr) retired_.push_back(slots[slot]);
  slots[slot] = device;
}

void DeviceList::renderAll(const BlockContext& context) {
  for (std::int32_t s = 0; s < capacity; ++s) {
    if (slots[s]) slots[s]->render(context);
  }
  updateSounding();
}

void DeviceList::noteOnAll(std::int32_t note, std::int32_t velocity) {
  if (!forwardNotes) return;
  for (std::int32_t s = 0; s < capacity; ++s) {
    if (slots[s]) slots[s]->noteOn(note, velocity);
  }
  updateSounding();
}

void DeviceList::noteOffAll() {
  for (std::int32_t s = 0; s < capacity; ++s) {
    if (slots[s]) slots[s]->noteOff();
  }
}

void DeviceList::updateSounding() {
  if (!trackActivity) return;
  // A device shared by several paths answers once per evaluation: its latch
  // holds a true answer until the next one.
  for (std::int32_t s = 0; s < capacity; ++s) {
    if (slots[s]) slots[s]->clearSoundingLatch();
  }
  sounding = false;
  if (Device* out = output()) sounding = out->isSounding(true);
}

void DeviceList::updateSelfEnding() {
  if (!trackSelfEnding) return;
  Device* out = output();
  selfEnding = out ? out->isSelfEnding() : true;
}

void DeviceList::refreshReachability() {
  if (!trackActivity) return;
  for (std::int32_t s = 0; s < capacity; ++s) {
    if (slots[s]) slots[s]->clearReachable();
  }
  if (Device* out = output()) out->markReachable();
  updateSounding();
}

void DeviceList::connect(const DeviceCommand& command, const DeviceList* sourceList) {
  if (command.op != DeviceCommand::OpConnect) return;
  const DeviceList& from = sourceList ? *sourceList : *this;
  Device* target = at(command.targetSlot);
  if (target && command.targetInput >= 0 && command.targetInput < Device::kMaxPorts) {
    target->connectInput(command.targetInput, from.at(command.slot), command.sourceOutput);
  }
  updateSelfEnding();
  refreshReachability();
}

float DeviceList::listTailTime(const BlockContext& context) {
  for (std::int32_t s = 0; s < capacity; ++s) {
    if (slots[s]) slots[s]->clearTailCache();
  }
  Device* out = output();
  return out ? out->tailTime(context) : 0.0f;
}

void DeviceList::setParamAt(std::int32_t address, float value) {
  if (Device* device = at(address / ParamAddress::kSlotUnit)) {
    device->setParam((address % ParamAddress::kSlotUnit) / ParamAddress::kParameterUnit, value);
  }
}

void DeviceList::setSampleRateAll(float rate) {
  for (std::int32_t s = 0; s < capacity; ++s) {
    if (slots[s]) slots[s]->setSampleRate(rate);
  }
}

Device* DeviceList::deviceAt(std::int32_t address) const {
  return at((address % ParamAddress::kScopeUnit) / ParamAddress::kSlotUnit);
}

void DeviceList::prepareAll() {
  for (std::int32_t s = 0; s < capacity; ++s) {
    if (slots[s]) slots[s]->prepare();
  }
}

void DeviceList::freeRetired() {
  for (Device* device : retired_) destroyDevice(device);
  retired_.clear();
}

void DeviceList::freeAll() {
  for (std::int32_t s = 0; s < capacity; ++s) {
    destroyDevice(slots[s]);
    slots[s] = nullptr;
  }
  freeRetired();
}

}  // namespace vellamorn
