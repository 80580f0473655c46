// Audio type 7: puts the left channel of its input on output 0 and the right
// channel on output 1 (the other side silent), so that each side can be
// processed on its own.
#pragma once

#include <cstdint>

#include "engine/device.h"

namespace vellamorn {

class StereoSplitter final : public Device {
 public:
  // One modulation group, which nothing reads.
  StereoSplitter(Channel* channel, Voice* voice, std::int32_t slot, std::int32_t scope, std::int32_t type)
      : Device(channel, voice, slot, scope, type, 1, 2, 1) {}

  void render() override;
  bool isSounding(bool releasing) override;
};

}  // namespace vellamorn
