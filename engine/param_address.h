// Where a command points inside a channel: scope x 1000000 + slot x 1000 +
// sub. In parameter form sub is the parameter index x 10; as a route target
// sub is the number of the device's modulation input, counting from 1.
#pragma once

#include <cstdint>

namespace vellamorn {

// The device lists (and the channel's own settings) that an address names.
inline constexpr std::int32_t kVoiceAudioScope = 0;     // slots 0-32 in every voice
inline constexpr std::int32_t kChannelAudioScope = 1;   // slots 0-29
inline constexpr std::int32_t kModulatorScope = 2;      // 0-15 channel, 16-31 every voice
inline constexpr std::int32_t kChannelSettingsScope = 3;  // slot 0, parameters 1-4

// Highest modulator slot that lives at channel level; voice modulators follow.
inline constexpr std::int32_t kLastChannelModulatorSlot = 15;

struct ParamAddress {
  static constexpr std::int32_t kScopeUnit = 1000000;
  static constexpr std::int32_t kSlotUnit = 1000;
  static constexpr std::int32_t kParameterUnit = 10;

  std::int32_t scope;
  std::int32_t slot;
  std::int32_t sub;

  // Truncating division of a non-negative address: 1029010 is scope 1,
  // slot 29, sub 10.
  static constexpr ParamAddress decode(std::int32_t address) {
    return {address / kScopeUnit, (address % kScopeUnit) / kSlotUnit, address % kSlotUnit};
  }
  // Parameter `index` (from 1) of the device in `slot`.
  static constexpr std::int32_t parameter(std::int32_t scope, std::int32_t slot, std::int32_t index) {
    return scope * kScopeUnit + slot * kSlotUnit + index * kParameterUnit;
  }
  // Modulation input `input` (from 1) of the device in `slot`.
  static constexpr std::int32_t modInput(std::int32_t scope, std::int32_t slot, std::int32_t input) {
    return scope * kScopeUnit + slot * kSlotUnit + input;
  }
  // The address a device list takes: slot x 1000 + sub.
  static constexpr std::int32_t withoutScope(std::int32_t address) { return address % kScopeUnit; }

  constexpr std::int32_t encode() const { return scope * kScopeUnit + slot * kSlotUnit + sub; }
  // The parameter index of an address in parameter form.
  constexpr std::int32_t parameterIndex() const { return sub / kParameterUnit; }
};

}  // namespace vellamorn
