// What an instrument may be built from: the registry of every device type a
// patch can name, one line per type, each declared beside its class. The
// song compiler checks and names everything through it and the engine builds
// from it, so a new device class needs its own file and one line here.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "engine/device_info.h"

namespace vellamorn {

// The record categories of the patch tables, which are also the scopes of
// the commands they produce.
enum class PatchCategory : std::int32_t {
  Voice = 0,      // audio devices in every voice, slots 0-32 (32 is the voice's output)
  Channel = 1,    // audio devices of the channel, slots 0-29 (0 the voice bus, 29 the output)
  Modulator = 2,  // slots 0-15 at channel level, 16-31 in every voice
  Settings = 3,   // the channel's own settings; no device, type 255, slot 0
};

inline constexpr std::int32_t kPatchCategoryCount = 4;
inline constexpr std::int32_t kVoiceSlotCount = 33;
inline constexpr std::int32_t kChannelSlotCount = 30;
inline constexpr std::int32_t kModulatorSlotCount = 32;
inline constexpr std::int32_t kFirstVoiceModulatorSlot = 16;
inline constexpr std::int32_t kSettingsType = 255;

// The slots a category has (the settings have one).
constexpr std::int32_t slotCount(std::int32_t category) {
  switch (category) {
    case 0: return kVoiceSlotCount;
    case 1: return kChannelSlotCount;
    case 2: return kModulatorSlotCount;
    default: return 1;
  }
}

// How a source and its messages name a category: "voice", "channel", "mod",
// "settings".
constexpr const char* categoryWord(std::int32_t category) {
  switch (category) {
    case 0: return "voice";
    case 1: return "channel";
    case 2: return "mod";
    default: return "settings";
  }
}

// All twenty device types, audio types 0-16 then modulator types 0-2.
std::span<const DeviceInfo> deviceCatalog();
// The same types as the engine takes them.
const DeviceRegistry& builtinDevices();

// The device type called `name`, or null.
const DeviceInfo* findDevice(std::string_view name);
// The device of audio or modulator type `type`, or null.
const DeviceInfo* findDeviceType(bool modulator, std::int32_t type);

// The channel's own settings, in the order of their parameter indices 1-4:
// voiceMode, glideTime (seconds), glideCurve, and a spare fourth value that
// the channel stores nowhere.
const DeviceInfo& channelSettings();

}  // namespace vellamorn
