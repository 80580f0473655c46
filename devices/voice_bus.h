// Audio type 4: the entry of a channel's own chain. The channel clears its
// output and adds every busy voice into it before the channel's devices
// render; the device itself computes nothing.
#pragma once

#include <cstdint>

#include "engine/device.h"

namespace vellamorn {

class VoiceBus final : public Device {
 public:
  explicit VoiceBus(const DeviceSetup& setup)
      : Device(setup) {}

  // No parameters.
  enum Param : std::int32_t { kParamCount = 0 };

  // Always sounding: a channel judges its silence from its output level and
  // tail time, not through its chain.
  bool isSounding(bool /*releasing*/) override { return true; }
};

// How a patch names and builds it.
inline constexpr DeviceInfo kVoiceBusDevice{"voicebus", false, 4, false, true, 0, 1, {}, {}, &createDevice<VoiceBus>};
static_assert(kVoiceBusDevice.params.size() == VoiceBus::kParamCount);

}  // namespace vellamorn
