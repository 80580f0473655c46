// Audio type 15: distortion through one of three static curves (a soft
// saturator, a saturator of adjustable curvature, a hard clip), with input
// drive and output level in dB. The curve runs at four times the sample rate
// between two 2x half-band stages each way, so the harmonics it makes fold
// back far less. Drive, level and curvature glide per control segment.
#pragma once

#include <cstdint>
#include <iterator>

#include "core/ramp.h"
#include "core/sample_buffer.h"
#include "dsp/half_band.h"
#include "engine/device.h"

namespace vellamorn {

class Waveshaper final : public Device {
 public:
  explicit Waveshaper(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  void countNoiseDraws(NoiseDraws& draws) const override;
  // Parameter indices, in the order of kWaveshaperParams.
  enum Param : std::int32_t { kShape = 1, kDriveDb, kOutputDb, kAmount, kParamCount = kAmount };
  // With a new curve, drive, level and curvature jump to their settings at
  // the next block instead of gliding there.
  void setParam(std::int32_t index, float value) override;
  void noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) override { resetRamps_ = true; }
  bool isSounding(bool releasing) override;

  // Curve `shape` at x; k (between -1 and -0.001) is curve 1's curvature.
  // Shapes outside 0-2 clip hard.
  static float shapeSample(std::int32_t shape, float x, float k);
  // shapeSample on four samples at once, each with its own curvature: the
  // same operations per lane, so the same bits. x, k and out hold four.
  static void shapeFour(std::int32_t shape, const float* x, const float* k, float* out);

  void state(StateArchive& archive) override;

 private:
  float driveAt(std::int32_t frame) const;
  float outGainAt(std::int32_t frame) const;
  float curveAt(std::int32_t frame) const;

  std::int32_t shape_ = 0;
  float driveDb_ = 0.0f;   // dB, before modulation
  float outputDb_ = 0.0f;  // dB, before modulation
  // kAmount as value x 0.5 + 0.5, held at 0.5 or above when used; 0 until
  // set, as the default -1 gives: curve 1 straight.
  float amount_ = 0.0f;
  bool connected_ = false;  // upstream at the last render
  Ramp drive_;    // linear input gain
  Ramp outGain_;  // linear output gain
  Ramp curve_;    // curvature k of curve 1
  // The next connected render starts the three ramps at their exact values:
  // set when built, by a note, a new curve and an input connected or
  // disconnected.
  bool resetRamps_ = true;
  // Allocated once when built; each buffer frees its own arrays.
  SampleBuffer doubleRate_;  // 2 x 512
  SampleBuffer quadRate_;    // 2 x 1024
  HalfBand up1_{}, up2_{};      // 1x to 2x, 2x to 4x
  HalfBand down1_{}, down2_{};  // 4x to 2x, 2x to 1x
};

// How a patch names and builds it.
inline constexpr ParamInfo kWaveshaperParams[] = {
    {.name = "shape", .minimum = 0, .maximum = 2, .defaultValue = 0,
     .help = "curve: 0 soft saturator, 1 saturator bent by amount, 2 hard clip; other values clip hard"},
    {.name = "driveDb", .unit = "dB", .minimum = 0, .maximum = 36, .defaultValue = 0,
     .help = "gain into the curve; more drives it harder"},
    {.name = "outputDb", .unit = "dB", .minimum = -60, .maximum = 12, .defaultValue = 0,
     .help = "level after the curve"},
    {.name = "amount", .minimum = 0, .maximum = 1, .defaultValue = -1,
     .help = "curve 1: 0 straight (no distortion) to 1 the hardest bend; values below 0 act as 0"}};
inline constexpr std::string_view kWaveshaperGroups[] = {"driveDb", "outputDb", "amount"};
inline constexpr DeviceInfo kWaveshaperDevice{"shaper", false, 15, true, true, 1, 1, kWaveshaperParams, kWaveshaperGroups, &createDevice<Waveshaper>};
static_assert(std::size(kWaveshaperParams) == Waveshaper::kParamCount);

}  // namespace vellamorn
