// Audio type 11: a stereo multi-tap chorus. Each output side is the dry input
// plus up to four taps read (linearly interpolated) from that side's delay
// line; every tap's delay follows a sine LFO, with the taps spread in phase
// around the cycle and the two sides offset against each other, plus a slow
// pink-noise drift of its own. Channel level only.
#pragma once

#include <cmath>
#include <cstdint>
#include <iterator>

#include "dsp/pink_noise.h"
#include "engine/device.h"
#include "core/ramp.h"

namespace vellamorn {

// It starts its block differently from the one-input processors (it adds no
// denormal noise to its input: nothing in it is recursive), so it keeps its
// own render rather than the Processor skeleton.
class Chorus final : public Device {
 public:
  static constexpr std::int32_t kMaxTaps = 4;

  explicit Chorus(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  // Parameter indices, in the order of kChorusParams.
  enum Param : std::int32_t {
    kTapCount = 1,
    kBaseDelay,
    kDepth,
    kRate,
    kSpread,
    kStereoOffset,
    kDrift,
    kDryLevel,
    kWetLevel,
    kParamCount = kWetLevel
  };
  // A tap count outside 0-4 takes the nearest; a new count replaces the
  // taps at once.
  void setParam(std::int32_t index, float value) override;
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  // Sizes the delay line for at least 0.2 s, empty; the only place it is
  // allocated. Sizing again replaces it.
  void setSampleRate(float rate) override;
  // Sounds exactly as long as its input.
  bool isSounding(bool releasing) override;
  float ownTailTime(const BlockContext& /*context*/) override { return 0.2f; }

  // The delay of tap `v` of side `c` (0 left, 1 right) at the end of the last
  // block, seconds.
  double tapDelay(std::int32_t c, std::int32_t v) const {
    return (writePos - static_cast<double>(taps[c][v].current)) / sampleRate();
  }
  // The LFO's phase at the end of the last block, radians.
  float lfoPhase() const { return lfo.endValue; }

  void state(StateArchive& archive) override;

 private:
  // Delays, tap positions and levels at frame `a`: set directly, or as ramp
  // targets over the current segment of `steps` frames.
  void compute(std::int32_t a, bool direct, std::int32_t steps);

  std::int32_t tapCount = 0;
  float baseDelay = 0.0f;     // s
  float depth = 0.0f;         // s per unit of LFO plus drift
  float rate = 0.0f;          // Hz
  float spread = 0.0f;        // fraction of the LFO cycle the taps cover
  float stereoOffset = 0.0f;  // tap spacings, left -, right +
  float drift = 0.0f;
  float dryLevel = 0.0f;  // dB
  float wetLevel = 0.0f;  // dB, per tap
  // A tap's read of `line`, linear between the two samples around its
  // position, then its step to the next frame.
  float tapRead(Ramp& tap, const float* line) const {
    const float p = tap.current;
    const float q = std::floor(p);
    const float f = p - q;
    const std::int32_t k = static_cast<std::int32_t>(q) & delayMask;
    const float value = (1.0f - f) * line[k] + f * line[(k + 1) & delayMask];
    tap.advance();
    return value;
  }

  Ramp wet;
  Ramp dry;
  Ramp taps[2][kMaxTaps];  // absolute read positions, samples
  SampleBuffer delayLine;  // 2 x delaySize
  SampleBuffer lfo;        // LFO phase in radians, one point per control segment
  std::int32_t delaySize = 0;
  std::int32_t delayMask = 0;
  std::int32_t writePos = 0;  // a multiple of 256
  bool reset = true;          // taps and levels jump to their values next block
  PinkNoise driftNoise[kMaxTaps];  // one per tap index, shared by both sides; seeded by the constructor
  float driftPrevious[kMaxTaps] = {};
  float driftCurrent[kMaxTaps] = {};
};

// How a patch names and builds it.
inline constexpr ParamInfo kChorusParams[] = {
    {.name = "tapCount", .minimum = 0, .maximum = 4, .defaultValue = 0,
     .help = "delayed copies per side; 0 leaves only the dry signal"},
    {.name = "baseDelay", .unit = "s", .minimum = 0.01f, .maximum = 0.19f, .defaultValue = 0,
     .help = "centre of the taps' delay; every tap stays between 0.01 and 0.19 s"},
    {.name = "depth", .unit = "s", .minimum = 0, .maximum = 0.09f, .defaultValue = 0,
     .help = "how far each tap's delay swings either side of baseDelay"},
    {.name = "rate", .unit = "Hz", .minimum = 0, .maximum = 10, .defaultValue = 0,
     .help = "speed of the sine that swings the delays"},
    {.name = "spread", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "share of the sine's cycle the taps are spread over; 1 spaces them evenly round it"},
    {.name = "stereoOffset", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "phase shift between the sides in tap spacings, the left side back and the right forward"},
    {.name = "drift", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "slow random wander added to each tap's swing; 0 keeps it a pure sine"},
    {.name = "dryLevel", .unit = "dB", .minimum = -60, .maximum = 12, .defaultValue = 0,
     .help = "level of the input passed straight through"},
    {.name = "wetLevel", .unit = "dB", .minimum = -60, .maximum = 12, .defaultValue = 0,
     .help = "level of each tap"}};
inline constexpr std::string_view kChorusGroups[] = {"baseDelay", "depth", "rate", "spread",
                               "stereoOffset", "drift", "dryLevel", "wetLevel"};
inline constexpr std::string_view kChorusTaps[] = {"tapCount"};
inline constexpr InertDefault kChorusInert[] = {
    {kChorusTaps, "passes only the dry signal: tapCount is 0 until set, so it has no delayed copies"}};
inline constexpr DeviceInfo kChorusDevice{"chorus", false, 11, false, true, 1, 1, kChorusParams, kChorusGroups, &createDevice<Chorus>,
                                          kChorusInert};
static_assert(std::size(kChorusParams) == Chorus::kParamCount);

}  // namespace vellamorn
