// The numbered slots that hold one level's devices (a voice's or a channel's
// audio devices or modulators). A list renders in ascending slot order and,
// from its output device, judges whether its chain still sounds, whether it
// can fall silent by itself and how long it rings on.
#pragma once

#include <cstdint>
#include <vector>

#include "core/state_archive.h"
#include "engine/block_context.h"
#include "engine/command.h"

namespace vellamorn {

class Device;

// How a list is used at each level of an instrument.
struct DeviceListLayout {
  std::int32_t capacity;
  std::int32_t outputSlot;  // -1 = no output device
  bool forwardNotes;        // noteOnAll reaches the devices
  bool trackActivity;       // sounding and reachability are kept up to date
  bool trackSelfEnding;     // selfEnding is kept up to date
};

// Slot 32 is each voice's output device.
inline constexpr DeviceListLayout kVoiceAudioLayout{33, 32, true, true, true};
// Slots 16-31; 0-15 stay empty so that every channel modulator sits upstream
// of every voice modulator.
inline constexpr DeviceListLayout kVoiceModulatorLayout{32, -1, true, false, false};
// Slot 0 receives the sum of the voices, slot 29 is the channel's output.
inline constexpr DeviceListLayout kChannelAudioLayout{30, 29, false, true, false};
inline constexpr DeviceListLayout kChannelModulatorLayout{16, -1, false, false, false};

class DeviceList {
 public:
  static constexpr std::int32_t kMaxSlots = 33;

  // A new list has `capacity` empty slots, no output device and every flag
  // off; its owner then applies its layout.
  explicit DeviceList(std::int32_t slotCount);
  ~DeviceList() { freeAll(); }

  DeviceList(const DeviceList&) = delete;
  DeviceList& operator=(const DeviceList&) = delete;

  // Output slot and flags of `layout`; the capacity stays as constructed.
  void setLayout(const DeviceListLayout& layout);

  // The device in `slot`, or null for an empty slot or one beyond capacity.
  Device* at(std::int32_t slot) const;
  // Puts `device` into `slot` and takes ownership of it, replacing whatever
  // was there. The replaced device lives on until freeAll, since other
  // devices' ports may still name it.
  void place(std::int32_t slot, Device* device);
  Device* output() const { return at(outputSlot_); }

  void renderAll(const BlockContext& context);
  // What renderAll would take from the noise generators now.
  void countNoiseDraws(NoiseDraws& draws) const;
  void noteOnAll(std::int32_t note, std::int32_t velocity);
  void noteOffAll();
  void updateSounding();
  void updateSelfEnding();
  void refreshReachability();
  // Carries out an OpConnect command: input `targetInput` of the device in
  // `targetSlot` reads output `sourceOutput` of the device in `slot` of
  // `sourceList` (this list when null). Any other op changes nothing.
  void connect(const DeviceCommand& command, const DeviceList* sourceList = nullptr);
  // Recomputed on every call, so a parameter that changes a device's own
  // tail counts in the same block.
  float listTailTime(const BlockContext& context);
  // What a parameter value is handed to: Device::setParam, or
  // Device::foreseeParam while the instrument is being built.
  using ParamHandler = void (Device::*)(std::int32_t index, float value);
  // `address` is a ParamAddress without its scope: slot x 1000 + index x 10.
  // The device there, if any, gets `value` through `handler`.
  void paramAt(std::int32_t address, float value, ParamHandler handler);
  void setParamAt(std::int32_t address, float value);
  void setSampleRateAll(float rate);
  // The device named by the slot field of a ParamAddress, possibly null.
  Device* deviceAt(std::int32_t address) const;
  void prepareAll();
  // Its flags and every device's state (Device::state), in slot order.
  void state(StateArchive& archive);
  // Empties every slot and destroys every device the list has held.
  void freeAll();

  // The slot count given at construction, and the slot of the output
  // device (-1 = none).
  std::int32_t capacity() const { return capacity_; }
  std::int32_t outputSlot() const { return outputSlot_; }
  // The output device's last isSounding(true) answer, kept up to date when
  // the layout tracks activity.
  bool isSounding() const { return sounding_; }
  // The output device's last isSelfEnding() answer (true without one), kept
  // up to date when the layout tracks it.
  bool isSelfEnding() const { return selfEnding_; }

 private:
  void freeRetired();

  bool forwardNotes_ = false;
  bool trackActivity_ = false;
  bool trackSelfEnding_ = false;
  std::int32_t capacity_ = 0;
  std::int32_t outputSlot_ = -1;
  Device* slots_[kMaxSlots] = {};
  bool sounding_ = false;   // the output device's last isSounding(true)
  bool selfEnding_ = true;  // the output device's last isSelfEnding()

  // Devices replaced by a later one in the same slot, kept for ports that
  // may still name them.
  std::vector<Device*> retired_;
};

}  // namespace vellamorn
