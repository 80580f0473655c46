// One modulation route into a device parameter: a modulator and its depth.
#pragma once

#include <cstdint>

namespace vellamorn {

class Device;

struct ModSlot {
  Device* source = nullptr;  // the modulator; null = the slot is free
  std::int32_t address = -1;  // the route's source address, by which it is found
  float amount = 0.0f;        // depth: the modulator's value is multiplied by it
};

}  // namespace vellamorn
