// Audio type 1, the multi-mode filter: low-, high- or band-pass from a
// first-order, second-order or fourth-order Butterworth prototype (bilinear
// transform with prewarping), then a peaking section at the cutoff for the
// resonance, then an output gain that falls as the resonance rises. At voice
// level the cutoff is relative to the played note. Coefficients are computed
// at control points and glide per frame in between.
#pragma once

#include <cstdint>
#include <iterator>

#include "dsp/biquad_cascade.h"
#include "engine/processor.h"

namespace vellamorn {

class Filter final : public Processor {
 public:
  static constexpr std::int32_t kLowPass = 0;
  static constexpr std::int32_t kHighPass = 1;
  static constexpr std::int32_t kBandPass = 2;

  // Voice and channel both create filters with the resonance section; in a
  // voice the cutoff follows the played note.
  explicit Filter(const DeviceSetup& setup);

  // A filter that feeds no output does nothing at all: it returns before the
  // processor's start, so it draws no denormal noise either.
  void render(const BlockContext& context) override;
  void countNoiseDraws(NoiseDraws& draws) const override;
  // Parameter indices, in the order of kFilterParams.
  enum Param : std::int32_t {
    kMode = 1,
    kSlope,
    kCutoff,
    kResonance,
    kResonanceWidth,
    kBandwidth,
    kParamCount = kBandwidth
  };
  // A change of mode or slope restarts the filter.
  void setParam(std::int32_t index, float value) override;
  // Starts the note from fresh coefficients and empty states.
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  void setSampleRate(float rate) override;

  // The control quantities at one frame, after modulation and clamping.
  struct Controls {
    double note;       // cutoff as a note number, with the voice's pitch when key-tracking
    double cutoffHz;   // from `note`
    double octaves;    // band-pass width
    double peakDb;     // resonance gain
    double peakWidth;  // resonance width, 0-1
    float gain;        // output gain
  };
  // `notePitch` is the voice's pitch, which a key-tracked cutoff adds.
  Controls controlsAt(std::int32_t frame, float notePitch = 0.0f) const;
  // Writes the sections for `c` into `sections` and their number into
  // `count`; a slope outside 0-2 leaves both as they were.
  void designInto(const Controls& c, BiquadSection* sections, std::int32_t& count) const;
  // Quality of the resonance section for a width of 0 (101.1) to 1 (1.1).
  static double peakQuality(double width);

  // Whether the cutoff counts up from the played note (a voice's filter).
  bool keyTracks() const { return keyTrack; }
  // Whether the design ends with the resonance section (always, at both
  // levels).
  bool hasResonancePeak() const { return peakEnabled; }
  // The output gain reached at the end of the last block.
  float outputGain() const { return gain; }
  // The cascade of side 0 (left) or 1 (right): its sections, coefficients and
  // states as the last block left them.
  const BiquadCascade& cascade(std::int32_t side) const { return cascades[side]; }

  void state(StateArchive& archive) override;

 private:
  void process(const BlockContext& context, SampleBuffer& in, SampleBuffer& out, ControlResolution res) override;
  void resetFilter();

  double cutoff = 0.0;          // note number; relative to the note at voice level
  double resonance = 0.0;       // dB
  double resonanceWidth = 0.0;  // 0-1
  double bandwidth = 0.0;       // octaves
  std::int32_t mode = kLowPass;
  std::int32_t slope = 0;  // 0 first order, 1 second-order Butterworth, 2 fourth-order Butterworth
  double minFreq = 1.0;    // Hz
  double maxFreq = 0.0;    // Hz: 22050, or 0.45 x the sample rate if lower; set with the sample rate
  BiquadCascade cascades[2];  // left and right, always with the same coefficients
  bool peakEnabled = true;
  bool reset = true;  // the next block starts from directly computed coefficients
  float gain = 0.0f;  // output gain at the end of the last block
  bool keyTrack = false;  // voice level: the note's pitch is added to the cutoff
};

// How a patch names and builds it.
inline constexpr NamedValue kFilterModes[] = {{"lowpass", 0}, {"highpass", 1}, {"bandpass", 2}};
inline constexpr ParamInfo kFilterParams[] = {
    {.name = "mode", .values = kFilterModes, .minimum = 0, .maximum = 2, .defaultValue = 0,
     .help = "response: 0 low-pass, 1 high-pass, 2 band-pass (other values low-pass); a change restarts the filter"},
    {.name = "slope", .minimum = 0, .maximum = 2, .defaultValue = 0,
     .help = "0 first order (6 dB per octave), 1 second-order Butterworth (12), 2 fourth-order Butterworth (24); "
             "other values keep the last design; a change restarts the filter"},
    {.name = "cutoff", .unit = "note", .minimum = 0, .maximum = 96, .defaultValue = 0,
     .help = "cutoff as a note number (69 = 440 Hz), clamped to 0-96; in a voice it counts up from the played note"},
    {.name = "resonance", .unit = "dB", .minimum = 0, .maximum = 60, .defaultValue = 0,
     .help = "boost of a peak at the cutoff; the output level falls as it rises"},
    {.name = "resonanceWidth", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "width of the resonance peak, 0 narrow to 1 wide"},
    {.name = "bandwidth", .unit = "octaves", .minimum = 0, .maximum = 10, .defaultValue = 0,
     .help = "width of the pass band around the cutoff; band-pass mode only"}};
inline constexpr std::string_view kFilterGroups[] = {"cutoff", "bandwidth", "resonance", "resonanceWidth"};
inline constexpr std::string_view kFilterCutoff[] = {"cutoff"};
inline constexpr InertDefault kFilterInert[] = {
    {kFilterCutoff, "is all but silent or changes nothing: its cutoff is note 0 (8 Hz) until set, where a low-pass "
                    "or band-pass lets almost nothing through and a high-pass lets everything",
     true}};
inline constexpr DeviceInfo kFilterDevice{"filter", false, 1, true, true, 1, 1, kFilterParams, kFilterGroups, &createDevice<Filter>,
                                          kFilterInert,
                                          "The cutoff stops at note 96 (C-7, 2093 Hz). At channel level that is an "
                                          "absolute ceiling: a low-pass there never opens past 2093 Hz, so it always "
                                          "dulls the highs (hats, air, the upper harmonics of a bright lead); leave it "
                                          "out of a chain that should stay bright, or use an eq. In a voice the "
                                          "cutoff counts up from the played note and stops at 96 above it, far past "
                                          "hearing."};
static_assert(std::size(kFilterParams) == Filter::kParamCount);

}  // namespace vellamorn
