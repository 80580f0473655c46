// Modulator type 1: an attack-decay-sustain-release contour for modulation
// routes (a filter sweep or a pitch drop per note), the amplitude envelope's
// exponential stages with fixed shapes of 0.7, stepped 64 samples at a time:
// four control points per block. Lives only in voices.
#pragma once

#include <cstdint>
#include <iterator>

#include "dsp/exp_envelope.h"
#include "engine/device.h"

namespace vellamorn {

class EnvelopeModulator final : public Device {
 public:
  static constexpr std::int32_t kStep = 64;  // frames between control points
  static constexpr float kShape = 0.7f;

  explicit EnvelopeModulator(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  // Parameter indices, in the order of kEnvelopeModulatorParams; the spares
  // are accepted and ignored.
  enum Param : std::int32_t {
    kSpare1 = 1,
    kSpare2,
    kSpare3,
    kSpare4,
    kAttackTime,
    kDecayTime,
    kSustainLevel,
    kReleaseTime,
    kParamCount = kReleaseTime
  };
  // Times take effect at the next note; a held sustain follows a new sustain
  // level at once.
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
inline constexpr ParamInfo kEnvelopeModulatorParams[] = {
    {.name = "spare1", .help = "spare; accepted, no effect"},
    {.name = "spare2", .help = "spare; accepted, no effect"},
    {.name = "spare3", .help = "spare; accepted, no effect"},
    {.name = "spare4", .help = "spare; accepted, no effect"},
    {.name = "attackTime", .unit = "s", .minimum = 0, .maximum = 10, .defaultValue = 0,
     .help = "time for the output to rise from 0 to 1"},
    {.name = "decayTime", .unit = "s", .minimum = 0, .maximum = 10, .defaultValue = 0,
     .help = "time from 1 down to the sustain level"},
    {.name = "sustainLevel", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "output held while the note is down, a plain level (1 is the peak)"},
    {.name = "releaseTime", .unit = "s", .minimum = 0, .maximum = 10, .defaultValue = 0,
     .help = "time from the level at note-off down to 0"}};
inline constexpr DeviceInfo kEnvelopeModulatorDevice{"envmod", true, 1, true, false, 0, 1, kEnvelopeModulatorParams, {}, &createDevice<EnvelopeModulator>};
static_assert(std::size(kEnvelopeModulatorParams) == EnvelopeModulator::kParamCount);

}  // namespace vellamorn
