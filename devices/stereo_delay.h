// Audio type 10: the echo. Two delay lines of up to eight seconds, a delay
// time free in seconds or locked to the song tempo, feedback given as a decay
// rate in dB per second (echoes fade at the same speed whatever the delay),
// dry and wet levels, and four routings between the input sides and the
// lines: straight, crossed, and two mono-in ping-pongs. Delay, decay and both
// levels are modulatable and glide linearly between control points.
#pragma once

#include <cstdint>
#include <iterator>

#include "core/sample_buffer.h"
#include "engine/processor.h"
#include "core/ramp.h"

namespace vellamorn {

class StereoDelay final : public Processor {
 public:
  explicit StereoDelay(const DeviceSetup& setup)
      : Processor(setup) {}

  // Parameter indices, in the order of kStereoDelayParams.
  enum Param : std::int32_t {
    kSyncIndex = 1,
    kDelayTime,
    kDecayRate,
    kDryDb,
    kWetDb,
    kRouting,
    kParamCount = kRouting
  };
  // A tempo division or routing past either end takes the nearest one.
  void setParam(std::int32_t index, float value) override;
  void noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) override { restart = true; }
  // Sizes the lines for eight seconds, empty; the only place they are
  // allocated. Sizing again replaces them.
  void setSampleRate(float rate) override;
  // The delay, plus 0.1 s when it is tempo-locked.
  float ownTailTime(const BlockContext& context) override;

  // The delay before modulation, in seconds, at the song's tempo.
  double baseDelay(float beatsPerSecond) const;
  // Where the next block's first frame goes in the lines, frames.
  std::int32_t writePosition() const { return writePos; }
  // Frames each line holds: a power of two, at least eight seconds.
  std::int32_t lineLength() const { return lineSize; }

 private:
  // Unplugged, the processor's start clears the output and never gets here,
  // so the lines, the write position and the ramps stand still until the
  // input returns.
  void process(const BlockContext& context, SampleBuffer& in, SampleBuffer& out, ControlResolution res) override;
  float readPositionAt(std::int32_t frame, double delay) const;
  float feedbackAt(std::int32_t frame, double delay) const;
  // A read position in the lines: the two samples either side of it and
  // how far it lies past the first; a line's value there is
  // x[index0] * (1 - fraction) + x[index1] * fraction.
  struct LineTap {
    std::int32_t index0;
    std::int32_t index1;
    float fraction;
  };
  LineTap tapAt(float position) const;

  std::int32_t syncIndex = 0;
  float delayTime = 0.0f;  // s
  float decayRate = 0.0f;  // dB per second
  float dryDb = 0.0f;
  float wetDb = 0.0f;
  std::int32_t routing = 0;
  Ramp readRamp;      // read position in the lines, samples
  Ramp feedbackRamp;  // linear gain per pass
  Ramp dryRamp;
  Ramp wetRamp;
  SampleBuffer line;          // 2 x lineSize frames
  std::int32_t lineSize = 0;  // a power of two
  std::int32_t lineMask = 0;
  std::int32_t writePos = 0;  // where this block's first frame goes; a multiple of 256
  bool restart = true;        // the ramps start from their frame-0 values next block
};

// How a patch names and builds it.
inline constexpr ParamInfo kStereoDelayParams[] = {
    {.name = "syncIndex", .minimum = 0, .maximum = 17, .defaultValue = 0,
     .help = "0 takes delayTime; 1-17 lock the delay to the song's tempo (see Tempo divisions below: 5 is one "
             "beat, 7 four beats)"},
    {.name = "delayTime", .unit = "s", .minimum = 0, .maximum = 8, .defaultValue = 0,
     .help = "delay when syncIndex is 0; the lines hold eight seconds"},
    {.name = "decayRate", .unit = "dB/s", .minimum = -100, .maximum = -1, .defaultValue = 0,
     .help = "echo level change in dB per second; negative values fade, positive values grow, 0 repeats forever"},
    {.name = "dryDb", .unit = "dB", .minimum = -60, .maximum = 12, .defaultValue = 0,
     .help = "level of the input passed straight through"},
    {.name = "wetDb", .unit = "dB", .minimum = -60, .maximum = 12, .defaultValue = 0,
     .help = "level of the echoes"},
    {.name = "routing", .minimum = 0, .maximum = 3, .defaultValue = 0,
     .help = "0 straight stereo, 1 crossed (the sides swap every pass), 2 mono into the left line and ping-pong, "
             "3 mono into the right line and ping-pong"}};
inline constexpr std::string_view kStereoDelayGroups[] = {"delayTime", "decayRate", "dryDb", "wetDb"};
inline constexpr std::string_view kStereoDelayTime[] = {"syncIndex", "delayTime"};
inline constexpr std::string_view kStereoDelayDecay[] = {"decayRate"};
inline constexpr InertDefault kStereoDelayInert[] = {
    {kStereoDelayTime, "has no delay: syncIndex and delayTime are 0 until set, so its echoes fall on the input "
                       "itself"},
    {kStereoDelayDecay, "never lets its echoes fade: decayRate is 0 dB/s until set, so the channel never falls "
                        "silent"}};
inline constexpr DeviceInfo kStereoDelayDevice{"delay", false, 10, true, true, 1, 1, kStereoDelayParams, kStereoDelayGroups, &createDevice<StereoDelay>,
                                               kStereoDelayInert};
static_assert(std::size(kStereoDelayParams) == StereoDelay::kParamCount);

}  // namespace vellamorn
