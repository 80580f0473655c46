/*
 * A fixed array of up to 33 owned device pointers, visited in ascending slot order by every
 * all-devices call. Replaced devices go to a retired list and are destroyed only with the rest in
 * freeAll. Renders, note-ons and connections re-evaluate the cached sounding answer from the
 * output device, and connections also refresh self-ending and reachability, each only when the
 * layout's flags ask for it.
 */
#include "engine/device_list.h"

#include "engine/device.h"
#include "core/memory.h"
#include "engine/param_address.h"

namespace vellamorn {

DeviceList::DeviceList(std::int32_t slotCount) : capacity_(slotCount) {}

void DeviceList::setLayout(const DeviceListLayout& layout) {
  outputSlot_ = layout.outputSlot;
  forwardNotes_ = layout.forwardNotes;
  trackActivity_ = layout.trackActivity;
  trackSelfEnding_ = layout.trackSelfEnding;
}

Device* DeviceList::at(std::int32_t slot) const {
  // An outputSlot_ of -1 lands here, so output() is null for lists without an output device.
  return (slot >= 0 && slot < capacity_) ? slots_[slot] : nullptr;
}

void DeviceList::place(std::int32_t slot, Device* device) {
  // The list takes ownership even of a device it cannot hold, and destroys it at once.
  if (slot < 0 || slot >= capacity_) {
    destroyDevice(device);
    return;
  }
  if (slots_[slot] != nullptr) retired_.push_back(slots_[slot]);
  slots_[slot] = device;
}

void DeviceList::renderAll(const BlockContext& context) {
  // Ascending order lets each device read inputs from lower slots that this block has already
  // rendered.
  for (std::int32_t s = 0; s < capacity_; ++s) {
    if (slots_[s]) slots_[s]->render(context);
  }
  updateSounding();
}

void DeviceList::countNoiseDraws(NoiseDraws& draws) const {
  for (std::int32_t s = 0; s < capacity_; ++s) {
    if (slots_[s]) slots_[s]->countNoiseDraws(draws);
  }
}

void DeviceList::noteOnAll(std::int32_t note, std::int32_t velocity) {
  // Channel layouts drop notes here, and sounding is left as it was.
  if (!forwardNotes_) return;
  for (std::int32_t s = 0; s < capacity_; ++s) {
    if (slots_[s]) slots_[s]->noteOn(note, velocity);
  }
  updateSounding();
}

void DeviceList::noteOffAll() {
  for (std::int32_t s = 0; s < capacity_; ++s) {
    if (slots_[s]) slots_[s]->noteOff();
  }
}

void DeviceList::updateSounding() {
  if (!trackActivity_) return;
  // A device shared by several paths answers once per evaluation: its latch
  // holds a true answer until the next one.
  for (std::int32_t s = 0; s < capacity_; ++s) {
    if (slots_[s]) slots_[s]->clearSoundingLatch();
  }
  // Without an output device the list reports silence.
  sounding_ = false;
  if (Device* out = output()) sounding_ = out->isSounding(true);
}

void DeviceList::updateSelfEnding() {
  if (!trackSelfEnding_) return;
  Device* out = output();
  // Without an output device the list counts as self-ending.
  selfEnding_ = out ? out->isSelfEnding() : true;
}

void DeviceList::refreshReachability() {
  if (!trackActivity_) return;
  for (std::int32_t s = 0; s < capacity_; ++s) {
    if (slots_[s]) slots_[s]->clearReachable();
  }
  // markReachable follows only upstream ports, so a device fed from a same or higher slot stays
  // unmarked.
  if (Device* out = output()) out->markReachable();
  updateSounding();
}

void DeviceList::connect(const DeviceCommand& command, const DeviceList* sourceList) {
  if (command.op != DeviceCommand::OpConnect) return;
  // Only the source is looked up in sourceList; the target always comes from this list. A missing
  // source stores a null port, which then counts as unconnected.
  const DeviceList& from = sourceList ? *sourceList : *this;
  Device* target = at(command.targetSlot);
  if (target && command.targetInput >= 0 && command.targetInput < Device::kMaxPorts) {
    target->connectInput(command.targetInput, from.at(command.slot), command.sourceOutput);
  }
  // Both are recomputed even when the command changed nothing.
  updateSelfEnding();
  refreshReachability();
}

float DeviceList::listTailTime(const BlockContext& context) {
  // Clearing every cache first makes a device shared by several paths compute its tail once per
  // call.
  for (std::int32_t s = 0; s < capacity_; ++s) {
    if (slots_[s]) slots_[s]->clearTailCache();
  }
  Device* out = output();
  return out ? out->tailTime(context) : 0.0f;
}

void DeviceList::paramAt(std::int32_t address, float value, ParamHandler handler) {
  // With slot × 1000 + index × 10, the address 12057 reaches slot 12 and parameter 5; the units
  // digit is dropped.
  if (Device* device = at(address / ParamAddress::kSlotUnit)) {
    (device->*handler)((address % ParamAddress::kSlotUnit) / ParamAddress::kParameterUnit, value);
  }
}

void DeviceList::setParamAt(std::int32_t address, float value) { paramAt(address, value, &Device::setParam); }

void DeviceList::setSampleRateAll(float rate) {
  for (std::int32_t s = 0; s < capacity_; ++s) {
    if (slots_[s]) slots_[s]->setSampleRate(rate);
  }
}

Device* DeviceList::deviceAt(std::int32_t address) const {
  // The scope field is stripped first, so a full ParamAddress can be passed.
  return at((address % ParamAddress::kScopeUnit) / ParamAddress::kSlotUnit);
}

void DeviceList::prepareAll() {
  for (std::int32_t s = 0; s < capacity_; ++s) {
    if (slots_[s]) slots_[s]->prepare();
  }
}

void DeviceList::freeRetired() {
  for (Device* device : retired_) destroyDevice(device);
  retired_.clear();
}

void DeviceList::freeAll() {
  for (std::int32_t s = 0; s < capacity_; ++s) {
    // Empty slots are deleted as null, which does nothing.
    destroyDevice(slots_[s]);
    slots_[s] = nullptr;
  }
  freeRetired();
}

void DeviceList::state(StateArchive& archive) {
  // Flags come first, then devices in slot order, so loading needs the same devices in the same
  // slots.
  archive.value(sounding_);
  archive.value(selfEnding_);
  // A retired device renders no more: its output stands as it was.
  for (std::int32_t s = 0; s < capacity_; ++s) {
    if (slots_[s]) slots_[s]->state(archive);
  }
}

}  // namespace vellamorn
