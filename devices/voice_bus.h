// Audio type 4: the entry of a channel's own chain. The channel clears its
// output and adds every busy voice into it before the channel's devices
// render; the device itself computes nothing.
#pragma once

#include <cstdint>

#include "engine/device.h"

namespace vellamorn {

class VoiceBus final : public Device {
 public:
  VoiceBus(Channel* channel, Voice* voice, std::int32_t slot, std::int32_t scope, std::int32_t type)
      : Device(channel, voice, slot, scope, type, 0, 1, 0) {}

  // Always sounding: a channel judges its silence from its output level and
  // tail time, not through its chain.
  bool isSounding(bool /*releasing*/) override { return true; }
};

}  // namespace vellamorn
