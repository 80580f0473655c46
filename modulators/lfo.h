// Modulator type 0, the low-frequency oscillator: one of six unipolar
// waveforms at a free rate or a tempo-locked one, scaled by an amplitude,
// with inputs that bend its frequency, amplitude and phase. At channel level
// its phase follows the song position; in a voice it restarts with every
// note. It publishes at least sixteen control points per cycle.
#pragma once

#include <cstdint>

#include "engine/device.h"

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
  // 1 waveform (0 raised cosine, 1 triangle, 2 rising ramp, 3 falling ramp,
  // 4 square, 5 inverted square), 2 tempo division (0 = free), 3 rate (Hz),
  // 4 amplitude, 5 phase offset (degrees), 6 FM depth (Hz per unit), 7 AM
  // depth (0-1), 8 PM depth (cycles per unit).
  void setParam(std::int32_t index, float value) override;
  void noteOn(std::int32_t note, std::int32_t velocity) override;

  // The waveform's value, 0 to 1, at a phase in [0, 2*pi].
  static float shape(std::int32_t waveform, float x);
  // Hz, from the free rate or the song's tempo.
  float frequency(float beatsPerSecond) const;

  std::int32_t waveform = 0;
  std::int32_t division = 0;
  float rateHz = 0.0f;
  float amplitude = 0.0f;
  float phaseOffset = 0.0f;  // radians
  float fmDepth = 0.0f;      // Hz per unit of input 0
  float amDepth = 0.0f;      // 0-1
  float pmDepth = 0.0f;      // cycles per unit of input 2
  float phase = 0.0f;        // radians, 0 to 2*pi
  bool followsSong = false;  // at channel level: the phase follows the song position

 private:
  // The published value at frame p, without advancing the phase.
  float valueAt(std::int32_t p) const;
};

// How a patch names and builds it.
inline constexpr NamedValue kLfoWaveforms[] = {{"cosine", 0}, {"triangle", 1}, {"rampUp", 2},
                                        {"rampDown", 3}, {"square", 4}, {"squareInverted", 5}};
inline constexpr ParamInfo kLfoParams[] = {{.name = "waveform", .values = kLfoWaveforms}, {.name = "division"}, {.name = "rateHz"}, {.name = "amplitude"},
                            {.name = "phaseOffset"}, {.name = "fmDepth"}, {.name = "amDepth"}, {.name = "pmDepth"}};
inline constexpr DeviceInfo kLfoDevice{"lfo", true, 0, true, true, 3, 1, kLfoParams, {}, &createDevice<Lfo>};

}  // namespace vellamorn
