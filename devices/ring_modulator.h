// Audio type 14: mixes two stereo inputs A and B and their product,
// gA A + gB B + gAB A B, each path with its own level in dB. The whole mix
// runs at twice the sample rate, so the product's sum frequencies up to the
// doubled Nyquist limit are removed by the downsampler instead of folding
// back. Levels glide per control segment.
#pragma once

#include <cstdint>
#include <iterator>

#include "core/ramp.h"
#include "core/sample_buffer.h"
#include "dsp/half_band.h"
#include "engine/device.h"

namespace vellamorn {

class RingModulator final : public Device {
 public:
  static constexpr std::int32_t kPathA = 0;
  static constexpr std::int32_t kPathB = 1;
  static constexpr std::int32_t kPathProduct = 2;

  explicit RingModulator(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  void countNoiseDraws(NoiseDraws& draws) const override;
  // Parameter indices, in the order of kRingModulatorParams.
  enum Param : std::int32_t { kProductLevel = 1, kLevelA, kLevelB, kParamCount = kLevelB };
  void setParam(std::int32_t index, float value) override;
  void noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) override { resetGains_ = true; }
  bool isSounding(bool releasing) override;

  void state(StateArchive& archive) override;

 private:
  float gainAt(std::int32_t path, std::int32_t frame) const;

  float productLevel_ = 0.0f;  // dB, before modulation
  float levelA_ = 0.0f;        // dB
  float levelB_ = 0.0f;        // dB
  bool connected_[2] = {false, false};  // upstream at the last render
  // The next render starts every path's gain at its exact value: set when
  // built, by every note and by an input connected or disconnected.
  bool resetGains_ = true;
  Ramp pathGain_[3];  // A, B, A B
  // 2 x 512 each, at twice the rate: A, B, A B and the mix. Allocated once
  // when built; each buffer frees its own arrays.
  SampleBuffer doubled_[4];
  HalfBand upA_{}, upB_{};  // 1x to 2x for each input, cleared when it connects or goes
  HalfBand down_{};         // the mix back to 1x
};

// How a patch names and builds it.
inline constexpr ParamInfo kRingModulatorParams[] = {
    {.name = "productLevel", .unit = "dB", .minimum = -60, .maximum = 12, .defaultValue = 0,
     .help = "level of the product of inputs 0 and 1, heard only while both are connected"},
    {.name = "levelA", .unit = "dB", .minimum = -60, .maximum = 12, .defaultValue = 0,
     .help = "level of input 0 passed through"},
    {.name = "levelB", .unit = "dB", .minimum = -60, .maximum = 12, .defaultValue = 0,
     .help = "level of input 1 passed through"}};
inline constexpr std::string_view kRingModulatorGroups[] = {"productLevel", "levelA", "levelB"};
inline constexpr DeviceInfo kRingModulatorDevice{"ringmod", false, 14, true, true, 2, 1, kRingModulatorParams, kRingModulatorGroups, &createDevice<RingModulator>};
static_assert(std::size(kRingModulatorParams) == RingModulator::kParamCount);

}  // namespace vellamorn
