// Modulator type 1: an attack-decay-sustain-release contour for modulation
// routes (a filter sweep or a pitch drop per note), the amplitude envelope's
// exponential stages with fixed shapes of 0.7, stepped 64 samples at a time:
// four control points per block. Lives only in voices.
#pragma once

#include <cstdint>

#include "dsp/exp_envelope.h"
#include "engine/device.h"

namespace vellamorn {

class EnvelopeModulator final : public Device {
 public:
  static constexpr std::int32_t kStep = 64;  // frames between control points
  static constexpr float kShape = 0.7f;

  explicit EnvelopeModulator(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  // 5 attack (s), 6 decay (s), 7 sustain (a plain level; a held sustain
  // follows at once), 8 release (s).
  void setParam(std::int32_t index, float value) override;
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  void noteOff() override { envelope.release(); }
  void setSampleRate(float rate) override;

  float attackTime = 0.0f;    // seconds
  float decayTime = 0.0f;     // seconds
  float sustainLevel = 0.0f;  // linear
  float releaseTime = 0.0f;   // seconds
  ExpEnvelope envelope{};
};

// How a patch names and builds it.
inline constexpr ParamInfo kEnvelopeModulatorParams[] = {{.name = "spare1"},     {.name = "spare2"},    {.name = "spare3"},       {.name = "spare4"},
                               {.name = "attackTime"}, {.name = "decayTime"}, {.name = "sustainLevel"}, {.name = "releaseTime"}};
inline constexpr DeviceInfo kEnvelopeModulatorDevice{"envmod", true, 1, true, false, 0, 1, kEnvelopeModulatorParams, {}, &createDevice<EnvelopeModulator>};

}  // namespace vellamorn
