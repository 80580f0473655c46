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
  explicit StereoSplitter(const DeviceSetup& setup)
      : Device(setup) {}

  // No parameters.
  enum Param : std::int32_t { kParamCount = 0 };

  void render(const BlockContext& context) override;
  bool isSounding(bool releasing) override;
};

// How a patch names and builds it.
inline constexpr std::string_view kStereoSplitterGroups[] = {""};
inline constexpr DeviceInfo kStereoSplitterDevice{"splitter", false, 7, true, true, 1, 2, {}, kStereoSplitterGroups, &createDevice<StereoSplitter>};
static_assert(kStereoSplitterDevice.params.size() == StereoSplitter::kParamCount);

}  // namespace vellamorn
