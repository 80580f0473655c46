// Helpers the benchmarks share to build a channel's patch by commands, as the
// patch decoder would.
#pragma once

#include <cstdint>

#include "engine/command.h"

namespace vellamorn {

inline DeviceCommand deviceCommand(std::int32_t scope, std::int32_t op, std::int32_t type, std::int32_t slot,
                                   std::int32_t targetSlot = 0, std::int32_t targetInput = 0) {
  DeviceCommand c{};
  c.scope = scope;
  c.op = op;
  c.type = type;
  c.slot = slot;
  c.targetSlot = targetSlot;
  c.targetInput = targetInput;
  return c;
}

}  // namespace vellamorn
