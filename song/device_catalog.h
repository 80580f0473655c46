// What an instrument may be built from: every device type a patch can name,
// by the name a song source uses for it, with the levels where it may live,
// its ports, its parameters by index and its modulation inputs by number.
// The song compiler checks and names everything through this one table, so
// a new device class needs no change to the compiler.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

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

// A parameter value that has a name of its own (a waveform, a mode).
struct NamedValue {
  std::string_view name;
  float value;
};

// One parameter, indexed from 1 in the order of the device's setParam.
struct ParamInfo {
  std::string_view name;
  std::span<const NamedValue> values = {};  // symbolic values, if any
};

struct DeviceInfo {
  std::string_view name;  // the song source's name, such as "filter"
  bool modulator;         // type counts in the modulator numbering (0-2)
  std::int32_t type;      // the type number the patch records carry
  bool inVoice;           // may live in a voice (audio category 0, modulator slots 16-31)
  bool inChannel;         // may live at channel level (audio category 1, modulator slots 0-15)
  std::int32_t inputs;    // input ports read, numbered from 0
  std::int32_t outputs;   // output buffers written, numbered from 0
  std::span<const ParamInfo> params;  // params[i] is parameter index i + 1
  // Modulation inputs: groups[g] is input g + 1 of a route target. An empty
  // name marks a group the device owns but never reads; routes reach it by
  // number only.
  std::span<const std::string_view> groups;

  // Index (from 1) of the parameter called `param`, or 0.
  std::int32_t paramIndex(std::string_view param) const;
  // Number (from 1) of the modulation input called `group`, or 0.
  std::int32_t groupNumber(std::string_view group) const;
};

// All twenty device types, audio types 0-16 then modulator types 0-2.
std::span<const DeviceInfo> deviceCatalog();

// The device type called `name`, or null.
const DeviceInfo* findDevice(std::string_view name);
// The device of audio or modulator type `type`, or null.
const DeviceInfo* findDeviceType(bool modulator, std::int32_t type);

// The channel's own settings, in the order of their parameter indices 1-4:
// voiceMode, glideTime (seconds), glideCurve, and a spare fourth value that
// the channel stores nowhere.
const DeviceInfo& channelSettings();

}  // namespace vellamorn
