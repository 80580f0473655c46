// Audio type 13: a two-band tone control, a low shelf at 400 Hz and a high
// shelf at 4000 Hz, each a second-order Butterworth-shaped bilinear shelving
// filter (Zoelzer's boost and cut forms) with a gain in dB that can be
// modulated. Coefficients are recomputed at each control point and glide per
// frame in between.
#pragma once

#include <cstdint>
#include <iterator>

#include "dsp/biquad_cascade.h"
#include "engine/processor.h"

namespace vellamorn {

class ShelvingEq final : public Processor {
 public:
  explicit ShelvingEq(const DeviceSetup& setup);

  // Parameter indices, in the order of kShelvingEqParams.
  enum Param : std::int32_t { kLowGain = 1, kHighGain, kParamCount = kHighGain };
  void setParam(std::int32_t index, float value) override;
  // Starts the note from fresh coefficients and empty states.
  void noteOn(std::int32_t note, std::int32_t velocity) override;

  void state(StateArchive& archive) override;

 private:
  void process(const BlockContext& context, SampleBuffer& in, SampleBuffer& out, ControlResolution res) override;
  // Writes both shelves for frame `a` of the block into `sections`.
  void computeSections(std::int32_t a, BiquadSection* sections) const;

  float lowGain = 0.0f;      // dB
  float highGain = 0.0f;     // dB
  float lowFreq = 400.0f;    // Hz
  float highFreq = 4000.0f;  // Hz
  BiquadCascade cascades[2];  // one per side, two sections
  bool reset = true;  // the next block starts from freshly computed coefficients
};

// How a patch names and builds it.
inline constexpr ParamInfo kShelvingEqParams[] = {
    {.name = "lowGain", .unit = "dB", .minimum = -24, .maximum = 24, .defaultValue = 0,
     .help = "boost (positive) or cut (negative) of the lows, shelving at 400 Hz"},
    {.name = "highGain", .unit = "dB", .minimum = -24, .maximum = 24, .defaultValue = 0,
     .help = "boost (positive) or cut (negative) of the highs, shelving at 4000 Hz"}};
inline constexpr std::string_view kShelvingEqGroups[] = {"lowGain", "highGain"};
inline constexpr std::string_view kShelvingEqGains[] = {"lowGain", "highGain"};
inline constexpr InertDefault kShelvingEqInert[] = {
    {kShelvingEqGains, "changes nothing: lowGain and highGain are 0 dB until set"}};
inline constexpr DeviceInfo kShelvingEqDevice{"eq", false, 13, true, true, 1, 1, kShelvingEqParams, kShelvingEqGroups, &createDevice<ShelvingEq>,
                                              kShelvingEqInert};
static_assert(std::size(kShelvingEqParams) == ShelvingEq::kParamCount);

}  // namespace vellamorn
