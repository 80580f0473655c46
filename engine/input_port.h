// One audio input of a device: which device's output buffer it reads.
#pragma once

#include <cstdint>

namespace vellamorn {

class Device;

struct InputPort {
  Device* source = nullptr;         // null = unconnected
  std::int32_t outputIndex = -1;    // the source's output buffer; -1 = unconnected
};

}  // namespace vellamorn
