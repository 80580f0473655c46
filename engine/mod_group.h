// The routes that modulate one parameter of a device: up to ten modulators,
// each with its own depth, summed.
#pragma once

#include <cstdint>

#include "engine/mod_slot.h"

namespace vellamorn {

struct ModGroup {
  static constexpr std::int32_t kSlots = 10;

  // The lowest slot holding `address`, or -1.
  std::int32_t findSlot(std::int32_t address) const {
    for (std::int32_t i = 0; i < kSlots; ++i) {
      if (slots[i].address == address) return i;
    }
    return -1;
  }

  ModSlot slots[kSlots];
};

}  // namespace vellamorn
