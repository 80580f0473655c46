// Audio type 10: the echo. Two delay lines of up to eight seconds, a delay
// time free in seconds or locked to the song tempo, feedback given as a decay
// rate in dB per second (echoes fade at the same speed whatever the delay),
// dry and wet levels, and four routings between the input sides and the
// lines: straight, crossed, and two mono-in ping-pongs. Delay, decay and both
// levels are modulatable and glide linearly between control points.
#pragma once

#include <cstdint>
#include <iterator>
#include <limits>

#include "core/sample_buffer.h"
#include "core/ramp.h"
#include "engine/processor.h"

namespace vellamorn {

class StereoDelay final : public Processor {
 public:
  explicit StereoDelay(const DeviceSetup& setup)
      : Processor(setup), inVoice(setup.inVoice) {}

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
  // Sets the lines' frame of reference to eight seconds and, at channel
  // level, allocates them that long, empty. A voice's lines wait for
  // prepare, which knows how long a delay the song can ask for. Sizing again
  // replaces them.
  void setSampleRate(float rate) override;
  void foreseeParam(std::int32_t index, float value) override;
  // A voice's lines are allocated here, holding only the longest delay its
  // settings and the song reach (see storageLength).
  void prepare() override;
  // The delay, plus 0.1 s when it is tempo-locked.
  float ownTailTime(const BlockContext& context) override;

  // The delay before modulation, in seconds, at the song's tempo.
  double baseDelay(float beatsPerSecond) const;
  // Where the next block's first frame goes in the lines, frames.
  std::int32_t writePosition() const { return writePos; }
  // Frames in the lines' frame of reference, where positions wrap: a power
  // of two, at least eight seconds.
  std::int32_t lineLength() const { return lineSize; }
  // Frames each line keeps, a power of two dividing lineLength. At channel
  // level lineLength. In a voice, where 32 copies of the device live, it is
  // lineLength unless the delay provably stays between a block and a line:
  // free (not tempo-locked) in the patch and the song, and every delayTime
  // it is given, moved either way by as much as its routes' amounts times
  // their modulators' reach (Device::outputReach), from
  // kShortestStoredDelay frames on. Then it holds the longest and a margin,
  // and every read lands on a frame the full lines would hold too, so the
  // sound is the same to the bit.
  std::int32_t storageLength() const { return storeMask + 1; }
  static constexpr std::int32_t kShortestStoredDelay = SampleBuffer::kBlockFrames + 64;

  void state(StateArchive& archive) override;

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
  // Frames behind the write position that reads can reach from now on (the
  // longest delay the settings, the song and the routes can ask for, and a
  // margin), at `beatsPerSecond` for a tempo-locked delay; 0 where that
  // cannot be bounded (a delay shorter than kShortestStoredDelay frames
  // counts as unbounded: it reads frames a line's length old).
  std::int32_t reachFrames(double beatsPerSecond) const;
  // What storageLength will be once the lines are allocated.
  std::int32_t reachableLength() const;
  void allocateLines();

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
  SampleBuffer line;          // 2 x storageLength() frames
  std::int32_t lineSize = 0;  // a power of two
  std::int32_t storeMask = -1;  // storageLength() - 1; -1 while a voice's lines wait for prepare
  std::int32_t writePos = 0;  // where this block's first frame goes, below lineSize; a multiple of 256
  bool restart = true;        // the ramps start from their frame-0 values next block
  const bool inVoice;
  bool prepared = false;
  float lastBeatsPerSecond = 0.0f;  // the tempo of the last block
  // What the song will set: whether it makes the delay free or gives a
  // delayTime that is not a number, and the ranges of the delayTime values
  // and of the tempo-locked delays it gives.
  bool foreseenFree = false;
  bool foreseenNaN = false;
  double foreseenShortest = std::numeric_limits<double>::infinity();        // s
  double foreseenLongest = -std::numeric_limits<double>::infinity();        // s
  double foreseenShortestBeats = std::numeric_limits<double>::infinity();   // beats
  double foreseenLongestBeats = -std::numeric_limits<double>::infinity();   // beats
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
