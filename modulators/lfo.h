// Modulator type 0, the low-frequency oscillator: one of six unipolar
// waveforms at a free rate or a tempo-locked one, scaled by an amplitude,
// with inputs that bend its frequency, amplitude and phase. At channel level
// its phase follows the song position; in a voice it restarts with every
// note. It publishes at least sixteen control points per cycle.
#pragma once

#include <cstdint>
#include <iterator>

#include "engine/device.h"
#include "modulators/amplitude_reach.h"

namespace vellamorn {

class Lfo final : public Device {
 public:
  static constexpr std::int32_t kFrequencyInput = 0;
  static constexpr std::int32_t kAmplitudeInput = 1;
  static constexpr std::int32_t kPhaseInput = 2;
  // Control points per cycle.
  static constexpr float kPointsPerCycle = 16.0f;

  explicit Lfo(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  // Parameter indices, in the order of kLfoParams.
  enum Param : std::int32_t {
    kWaveform = 1,
    kDivision,
    kRateHz,
    kAmplitude,
    kPhaseOffset,
    kFmDepth,
    kAmDepth,
    kPmDepth,
    kParamCount = kPmDepth
  };
  // The phase offset arrives in degrees and is kept in radians.
  void setParam(std::int32_t index, float value) override;
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  void foreseeParam(std::int32_t index, float value) override;
  // The largest amplitude it has or will be given, unless an amplitude input
  // makes it unbounded.
  float outputReach() const override;

  // The waveform's value, 0 to 1, at a phase in [0, 2*pi].
  static float shape(std::int32_t waveform, float x);
  // Hz, from the free rate or the song's tempo.
  float frequency(float beatsPerSecond) const;

  // At channel level the phase follows the song position; in a voice it
  // restarts with every note.
  bool followsSong() const { return followsSong_; }

  void state(StateArchive& archive) override;

 private:
  // The published value at frame p, without advancing the phase.
  float valueAt(std::int32_t p) const;

  std::int32_t waveform_ = 0;
  std::int32_t division_ = 0;  // 0: the free rate; 1-17: tempo-locked
  float rateHz_ = 0.0f;
  float amplitude_ = 0.0f;
  AmplitudeReach amplitudeReach_;
  float phaseOffset_ = 0.0f;  // radians
  float fmDepth_ = 0.0f;      // Hz per unit of input 0
  float amDepth_ = 0.0f;      // 0-1
  float pmDepth_ = 0.0f;      // cycles per unit of input 2
  float phase_ = 0.0f;        // radians, 0 to 2*pi
  bool followsSong_ = false;  // at channel level, from the setup
};

// How a patch names and builds it.
inline constexpr NamedValue kLfoWaveforms[] = {{"cosine", 0}, {"triangle", 1}, {"rampUp", 2},
                                        {"rampDown", 3}, {"square", 4}, {"squareInverted", 5}};
inline constexpr ParamInfo kLfoParams[] = {
    {.name = "waveform", .values = kLfoWaveforms, .minimum = 0, .maximum = 5, .defaultValue = 0,
     .help = "0 raised cosine, 1 triangle, 2 rising ramp, 3 falling ramp, 4 square (high first), 5 square (low first), "
             "each from 0 to 1; other values publish 0"},
    {.name = "division", .minimum = 0, .maximum = 17, .defaultValue = 0,
     .help = "0 takes rateHz; 1-17 lock the rate to the song's tempo (see Tempo divisions below: 5 is one "
             "cycle a beat, 7 one every four beats)"},
    {.name = "rateHz", .unit = "Hz", .minimum = 0, .maximum = 20, .defaultValue = 0,
     .help = "cycles per second when division is 0"},
    {.name = "amplitude", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "scale of the output; 0 publishes nothing"},
    {.name = "phaseOffset", .unit = "degrees", .minimum = 0, .maximum = 360, .defaultValue = 0,
     .help = "shift of the waveform within its cycle"},
    {.name = "fmDepth", .unit = "Hz", .minimum = 0, .maximum = 10, .defaultValue = 0,
     .help = "rate change per unit of the modulator on input 0"},
    {.name = "amDepth", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "share of the amplitude that the modulator on input 1 controls; 0 ignores it"},
    {.name = "pmDepth", .unit = "cycles", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "phase shift per unit of the modulator on input 2"}};
inline constexpr std::string_view kLfoAmplitude[] = {"amplitude"};
inline constexpr std::string_view kLfoRate[] = {"division", "rateHz"};
inline constexpr InertDefault kLfoInert[] = {
    {kLfoAmplitude, "drives nothing: amplitude is 0 until set, and it scales the output"},
    {kLfoRate, "stands still: division and rateHz are 0 until set, so its output holds one value"}};
inline constexpr DeviceInfo kLfoDevice{"lfo", true, 0, true, true, 3, 1, kLfoParams, {}, &createDevice<Lfo>, kLfoInert,
                                       "The output runs from 0 to 1, times amplitude; it never goes below 0. So a "
                                       "route of amount A moves its target between its own value and A above it "
                                       "(a negative amount, below it), never to both sides. Its inputs 0, 1 and 2 "
                                       "bend its frequency, amplitude and phase."};
static_assert(std::size(kLfoParams) == Lfo::kParamCount);

}  // namespace vellamorn
