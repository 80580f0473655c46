// Audio type 12: a feedback delay network of four lines. The stereo input is
// panned into the lines, their outputs are mixed back through one of eighteen
// 4 x 4 feedback matrices, each line has its own decay gain and a one-pole
// low-pass that lets the highs die faster, the read points wander slowly to
// smear the resonances, and the lines are panned back to stereo beside the
// dry signal. Channel level only; every parameter acts per block.
#pragma once

#include <cstdint>
#include <iterator>

#include "core/sample_buffer.h"
#include "engine/processor.h"

namespace vellamorn {

class Reverb final : public Processor {
 public:
  static constexpr std::int32_t kLines = 4;
  static constexpr std::int32_t kMatrixCount = 18;

  explicit Reverb(const DeviceSetup& setup);

  // Parameter indices, in the order of kReverbParams.
  enum Param : std::int32_t {
    kRoom = 1,
    kMatrix,
    kSize,
    kLowDecay,
    kHighDecay,
    kModRate,
    kModDepth,
    kInputAngle,
    kOutputAngle,
    kDryLevel,
    kWetLevel,
    kParamCount = kWetLevel
  };
  // A room or matrix past either end takes the nearest; a new room, matrix
  // or size empties the lines.
  void setParam(std::int32_t index, float value) override;
  // Allocates four empty lines of at least six seconds; sizing again
  // replaces them.
  void setSampleRate(float rate) override;
  // The longest line, seconds.
  float ownTailTime(const BlockContext& /*context*/) override { return static_cast<float>(longest) / sampleRate(); }

  // Length of line `i` in samples, fractional: the room's ratio times the
  // size's crossing time. A line's echo returns after its whole part.
  float lineLength(std::int32_t i) const { return lengths[i]; }
  // The feedback matrix in use: [j][k] is line j's output into line k.
  const float (&feedbackMatrix() const)[kLines][kLines] { return feedback; }
  // Renders with the one-line-at-a-time loop, the reference that the
  // four-lane loop (each line in its own lane, the same operations in the
  // same order) must match bit for bit.
  void usePlainLoop(bool plain) { plainLoop_ = plain; }

  void foreseeParam(std::int32_t index, float value) override;
  // The lines travel only as far back as a read can still reach (see
  // reachWindow).
  void state(StateArchive& archive) override;

 private:
  // Every parameter acts per block, so the control resolution that the
  // processor's start works out goes unused.
  void process(const BlockContext& context, SampleBuffer& in, SampleBuffer& out, ControlResolution res) override;
  void computeLengths();
  void computeDecay();
  void computeMatrix();
  void computePanning();
  void updateModulation();
  // The frames of one block after the per-block set-up, two ways.
  void runPlain(const SampleBuffer& in, SampleBuffer& out, float* const lineData[], float dryGain, float wetGain);
  void runLanes(const SampleBuffer& in, SampleBuffer& out, float* const lineData[], float dryGain, float wetGain);

  std::int32_t room = 0;
  std::int32_t matrix = 0;
  float size = 0.0f;       // m; the shortest line is size / 330 s (sound at 330 m/s)
  float lowDecay = 0.0f;   // dB per second
  float highDecay = 0.0f;  // dB per second
  float inputAngle = 0.0f;   // degrees
  float outputAngle = 0.0f;  // degrees
  float modRate = 0.0f;    // Hz
  float modDepth = 0.0f;   // fraction of line 0's length
  float wetLevel = 0.0f;   // dB
  float dryLevel = 0.0f;   // dB
  bool reset = false;      // the next block starts with empty lines
  SampleBuffer lines[kLines];  // one channel of lineSize samples each; freed with the reverb
  std::int32_t readPos[kLines] = {};
  std::int32_t writePos = 0;
  std::int32_t longest = 0;  // samples
  std::int32_t lineSize = 0;
  std::int32_t lineMask = 0;
  float lengths[kLines] = {};         // samples
  float feedback[kLines][kLines] = {};  // [j][k]: line j's output into line k; none until a matrix is set
  float inLeft[kLines] = {};
  float inRight[kLines] = {};
  float outWeights[kLines][2] = {};  // into the left and the right output
  float damping[kLines] = {};        // one-pole low-pass states
  float lineGain[kLines] = {};       // per pass, low frequencies
  float highRatio[kLines] = {};      // per-pass high gain over lineGain
  float dampCoef[kLines] = {};
  float modPhase = 0.0f;  // radians
  float modStep = 0.0f;   // radians per frame
  std::int32_t offsetWhole[kLines] = {};
  float offsetFrac[kLines] = {};
  float offsetStep[kLines] = {};
  bool plainLoop_ = false;
  // What the song will set: a room, matrix or size (each empties the lines
  // and starts them over), and the deepest read-point wander.
  bool foreseenRestart_ = false;
  float foreseenModDepth_ = 0.0f;  // NaN for a NaN
  // Samples behind the write position that reads can reach from now on, and
  // a margin; 0 where they may reach anywhere (a restart to come, a wander
  // past the shortest line).
  std::int32_t reachWindow() const;
};

// How a patch names and builds it.
inline constexpr ParamInfo kReverbParams[] = {
    {.name = "room", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "which of two sets of line-length ratios; a change empties the lines"},
    {.name = "matrix", .minimum = 0, .maximum = 17, .defaultValue = 0,
     .help = "feedback between the lines: 0-15 mix them keeping their energy, 16 keeps them apart, 17 apart with "
             "inverted feedback; nothing feeds back until one is set; a change empties the lines",
     .unsetUntilGiven = true},
    {.name = "size", .unit = "m", .minimum = 1, .maximum = 700, .defaultValue = 0,
     .help = "path of the shortest line at 330 m/s (the longest is about 2.7 times as long); "
             "larger sizes than about 727 m (755 m in room 1) take that one, as the lines hold six seconds; "
             "a change empties the lines"},
    {.name = "lowDecay", .unit = "dB/s", .minimum = -120, .maximum = -1, .defaultValue = 0,
     .help = "level change of the lows per second; more negative dies faster (-60 rings for about a second)"},
    {.name = "highDecay", .unit = "dB/s", .minimum = -120, .maximum = -1, .defaultValue = 0,
     .help = "level change of the highs per second; below lowDecay the highs die first"},
    {.name = "modRate", .unit = "Hz", .minimum = 0, .maximum = 5, .defaultValue = 0,
     .help = "speed at which the lines' read points wander"},
    {.name = "modDepth", .minimum = 0, .maximum = 0.5f, .defaultValue = 0,
     .help = "how far the read points wander, as a share of the shortest line; 0 holds them still. A wandering "
             "read point opens the lines' low-pass and stretches what it reads, so in a small room or with slow "
             "decays the reverb can ring up instead of dying away: where size times -highDecay is under 700 "
             "(m x dB/s) up to 8 m and under 400 from 16 m (900 and 500 with matrix 16 or 17), and from depth "
             "0.1 where size times -lowDecay is under 400; the song compiler warns of it"},
    {.name = "inputAngle", .unit = "degrees", .minimum = 0, .maximum = 360, .defaultValue = 0,
     .help = "turns how the stereo input is shared among the four lines, which sit a quarter turn apart"},
    {.name = "outputAngle", .unit = "degrees", .minimum = 0, .maximum = 360, .defaultValue = 0,
     .help = "turns how the four lines are shared between the output sides"},
    {.name = "dryLevel", .unit = "dB", .minimum = -60, .maximum = 12, .defaultValue = 0,
     .help = "level of the input passed straight through"},
    {.name = "wetLevel", .unit = "dB", .minimum = -60, .maximum = 12, .defaultValue = 0,
     .help = "level of the reverberation"}};
inline constexpr std::string_view kReverbGroups[] = {""};
inline constexpr std::string_view kReverbMatrix[] = {"matrix"};
inline constexpr std::string_view kReverbSize[] = {"size"};
inline constexpr std::string_view kReverbLowDecay[] = {"lowDecay"};
inline constexpr std::string_view kReverbHighDecay[] = {"highDecay"};
inline constexpr InertDefault kReverbInert[] = {
    {kReverbMatrix, "has no feedback: nothing feeds back between its lines until matrix is set, so it gives four "
                    "single echoes and no reverberation"},
    {kReverbSize, "has lines of no length: size is 0 m until set (its range is 1 to 700 m)"},
    {kReverbLowDecay, "never lets the reverberation's lows fade: lowDecay is 0 dB/s until set, so the channel never "
                      "falls silent"},
    {kReverbHighDecay, "never lets the reverberation's highs fade: highDecay is 0 dB/s until set, so the channel "
                       "never falls silent"}};
inline constexpr DeviceInfo kReverbDevice{"reverb", false, 12, false, true, 1, 1, kReverbParams, kReverbGroups, &createDevice<Reverb>,
                                          kReverbInert};
static_assert(std::size(kReverbParams) == Reverb::kParamCount);

}  // namespace vellamorn
