// Audio type 11: a stereo multi-tap chorus. Each output side is the dry input
// plus up to four taps read (linearly interpolated) from that side's delay
// line; every tap's delay follows a sine LFO, with the taps spread in phase
// around the cycle and the two sides offset against each other, plus a slow
// pink-noise drift of its own. Channel level only.
#pragma once

#include <cstdint>

#include "dsp/pink_noise.h"
#include "engine/device.h"
#include "core/ramp.h"

namespace vellamorn {

class Chorus final : public Device {
 public:
  static constexpr std::int32_t kMaxTaps = 4;

  explicit Chorus(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  // 1: taps per side, 0-4; 2: base delay, s; 3: depth, s; 4: LFO rate, Hz;
  // 5: spread over the cycle; 6: stereo offset, tap spacings; 7: drift;
  // 8, 9: dry and wet level, dB.
  void setParam(std::int32_t index, float value) override;
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  // Sizes the delay line for at least 0.2 s; the only place it is allocated.
  void setSampleRate(float rate) override;
  bool isSounding(bool releasing) override;
  float ownTailTime(const BlockContext& /*context*/) override { return 0.2f; }

  std::int32_t tapCount = 0;
  float baseDelay = 0.0f;     // s
  float depth = 0.0f;         // s per unit of LFO plus drift
  float rate = 0.0f;          // Hz
  float spread = 0.0f;        // fraction of the LFO cycle the taps cover
  float stereoOffset = 0.0f;  // tap spacings, left -, right +
  float drift = 0.0f;
  float dryLevel = 0.0f;  // dB
  float wetLevel = 0.0f;  // dB, per tap
  Ramp wet;
  Ramp dry;
  Ramp taps[2][kMaxTaps];  // absolute read positions, samples
  SampleBuffer delayLine;  // 2 x delaySize
  SampleBuffer lfo;        // LFO phase in radians, one point per control segment
  std::int32_t delaySize = 0;
  std::int32_t delayMask = 0;
  std::int32_t writePos = 0;  // a multiple of 256
  bool reset = true;          // taps and levels jump to their values next block
  PinkNoise driftNoise[kMaxTaps];  // one per tap index, shared by both sides
  float driftPrevious[kMaxTaps] = {};
  float driftCurrent[kMaxTaps] = {};

 private:
  // Delays, tap positions and levels at frame `a`: set directly, or as ramp
  // targets over the current segment of `steps` frames.
  void compute(std::int32_t a, bool direct, std::int32_t steps);
};

// How a patch names and builds it.
inline constexpr ParamInfo kChorusParams[] = {{.name = "tapCount"},     {.name = "baseDelay"}, {.name = "depth"},    {.name = "rate"},    {.name = "spread"},
                               {.name = "stereoOffset"}, {.name = "drift"},     {.name = "dryLevel"}, {.name = "wetLevel"}};
inline constexpr std::string_view kChorusGroups[] = {"baseDelay", "depth", "rate", "spread",
                               "stereoOffset", "drift", "dryLevel", "wetLevel"};
inline constexpr DeviceInfo kChorusDevice{"chorus", false, 11, false, true, 1, 1, kChorusParams, kChorusGroups, &createDevice<Chorus>};

}  // namespace vellamorn
