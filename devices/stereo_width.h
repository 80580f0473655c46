// Audio type 8: narrows or widens the stereo image by scaling the difference
// between the channels. Width 0 is mono, 0.5 leaves the input unchanged, 1
// doubles the difference. The width is modulatable and glides linearly
// between control points, carrying over from block to block.
#pragma once

#include <cstdint>
#include <iterator>

#include "core/ramp.h"
#include "engine/device.h"

namespace vellamorn {

class StereoWidth final : public Device {
 public:
  explicit StereoWidth(const DeviceSetup& setup) : Device(setup) {}

  void render(const BlockContext& context) override;
  // Parameter indices, in the order of kStereoWidthParams.
  enum Param : std::int32_t { kWidth = 1, kParamCount = kWidth };
  // The width is clamped to 0-1 after modulation.
  void setParam(std::int32_t index, float value) override {
    if (index == kWidth) width_ = value;
  }
  void noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) override { restart_ = true; }
  bool isSounding(bool releasing) override;

  void state(StateArchive& archive) override;

 private:
  float widthAt(std::int32_t frame) const;

  float width_ = 0.0f;  // before modulation and clamping
  Ramp widthRamp_;      // the width actually applied
  // The next connected render starts the width at its exact value: set when
  // built and by every note, cleared only by a render with an input.
  bool restart_ = true;
};

// How a patch names and builds it.
inline constexpr ParamInfo kStereoWidthParams[] = {
    {.name = "width", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "0 mono, 0.5 unchanged, 1 twice the difference between the sides"}};
inline constexpr std::string_view kStereoWidthGroups[] = {"width"};
inline constexpr DeviceInfo kStereoWidthDevice{"width", false, 8, true, true, 1, 1, kStereoWidthParams, kStereoWidthGroups, &createDevice<StereoWidth>};
static_assert(std::size(kStereoWidthParams) == StereoWidth::kParamCount);

}  // namespace vellamorn
