// How a device type declares itself, once, beside its class: the name a song
// source uses, its type number, the levels where it may live, its ports, its
// parameters with unit, range and default, its modulation inputs, and how to
// create it. The song compiler's catalogue, the engine's factory, the
// devices' port and group counts and the parameter documentation all read
// these declarations; nothing else repeats them.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace vellamorn {

class Device;
struct DeviceSetup;

// A parameter value that has a name of its own (a waveform, a mode).
struct NamedValue {
  std::string_view name;
  float value;
};

// One parameter, indexed from 1 in the order of the device's setParam.
struct ParamInfo {
  std::string_view name;
  std::span<const NamedValue> values = {};  // symbolic values, if any
  std::string_view unit = {};               // "s", "dB", "Hz", "semitones", ...; empty for a plain number
  float minimum = 0.0f;                     // the range a patch is expected to use
  float maximum = 0.0f;
  float defaultValue = 0.0f;                // what the device holds before any setParam
  std::string_view help = {};               // one line for the documentation
  // The device holds no value at all until a patch sets it (no pan law, no
  // feedback matrix): then even the 0 that a record carries for a parameter
  // the source skips, because a later one is given, is a choice.
  bool unsetUntilGiven = false;
};

// A way a device left at its defaults makes no sound, changes nothing or
// never falls silent. It holds while the source sets none of `params` (on
// the device's line, in a `set` event or through a route to the modulation
// input of the same name); the song compiler then warns on the device's line
// and the device reference says it. `effect` completes "<device> ...".
struct InertDefault {
  std::span<const std::string_view> params;
  std::string_view effect;
  // Only at channel level: in a voice the parameter counts from the note.
  bool channelOnly = false;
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
  // Builds the device; null for the channel's settings, which are no device.
  Device* (*create)(const DeviceSetup& setup) = nullptr;
  // How its defaults leave it silent or inert, checked in this order; the
  // first that holds is the one a song is warned of.
  std::span<const InertDefault> inertDefaults = {};
  // A paragraph for the device reference: what a songwriter needs beyond the
  // parameter table (its output's range, what its limits mean in music).
  std::string_view about = {};

  std::int32_t groupCount() const { return static_cast<std::int32_t>(groups.size()); }
  // Index (from 1) of the parameter called `param`, or 0.
  constexpr std::int32_t paramIndex(std::string_view param) const {
    for (std::size_t i = 0; i < params.size(); ++i) {
      if (params[i].name == param) return static_cast<std::int32_t>(i + 1);
    }
    return 0;
  }
  // Number (from 1) of the modulation input called `group`, or 0.
  constexpr std::int32_t groupNumber(std::string_view group) const {
    if (group.empty()) return 0;
    for (std::size_t g = 0; g < groups.size(); ++g) {
      if (groups[g] == group) return static_cast<std::int32_t>(g + 1);
    }
    return 0;
  }
};

// The device types an engine can build, handed to it at start-up.
class DeviceRegistry {
 public:
  constexpr explicit DeviceRegistry(std::span<const DeviceInfo> devices) : devices_(devices) {}

  std::span<const DeviceInfo> all() const { return devices_; }
  // The device of audio or modulator type `type`, or null.
  const DeviceInfo* findType(bool modulator, std::int32_t type) const {
    for (const DeviceInfo& d : devices_) {
      if (d.modulator == modulator && d.type == type) return &d;
    }
    return nullptr;
  }
  // The device type called `name`, or null.
  const DeviceInfo* findName(std::string_view name) const {
    for (const DeviceInfo& d : devices_) {
      if (d.name == name) return &d;
    }
    return nullptr;
  }

 private:
  std::span<const DeviceInfo> devices_;
};

// The create function of a class whose constructor takes a DeviceSetup.
template <class T>
Device* createDevice(const DeviceSetup& setup);

}  // namespace vellamorn
