// Modulator type 1: an attack-decay-sustain-release contour for modulation
// routes (a filter sweep or a pitch drop per note), the amplitude envelope's
// exponential stages with fixed shapes of 0.7, stepped 64 samples at a time:
// four control points per block. Lives only in voices.
#pragma once

#include <cstdint>
#include <iterator>

#include "dsp/adsr_envelope.h"
#include "engine/device.h"

namespace vellamorn {

class EnvelopeModulator final : public Device {
 public:
  static constexpr std::int32_t kStep = 64;  // frames between control points
  // The fixed bend of every stage.
  static constexpr float kShape = AdsrEnvelope::kDefaultShape;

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
  // Clears the output, loads the settings into the envelope and restarts
  // the attack from 0.
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  void noteOff() override { contour_.noteOff(); }
  void setSampleRate(float rate) override;

  void state(StateArchive& archive) override;

 private:
  // The sustain parameter is a plain level; the shapes are never custom.
  AdsrEnvelope contour_{AdsrEnvelope::SustainUnit::kLevel};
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
inline constexpr std::string_view kEnvelopeModulatorContour[] = {"attackTime", "decayTime", "sustainLevel"};
inline constexpr InertDefault kEnvelopeModulatorInert[] = {
    {kEnvelopeModulatorContour, "drives nothing: with attackTime, decayTime and sustainLevel 0 its output falls "
                                "back to 0 as it rises"}};
inline constexpr DeviceInfo kEnvelopeModulatorDevice{"envmod", true, 1, true, false, 0, 1, kEnvelopeModulatorParams, {}, &createDevice<EnvelopeModulator>,
                                                     kEnvelopeModulatorInert};
static_assert(std::size(kEnvelopeModulatorParams) == EnvelopeModulator::kParamCount);
static_assert(EnvelopeModulator::kAttackTime == AdsrEnvelope::kAttackTime &&
              EnvelopeModulator::kDecayTime == AdsrEnvelope::kDecayTime &&
              EnvelopeModulator::kSustainLevel == AdsrEnvelope::kSustain &&
              EnvelopeModulator::kReleaseTime == AdsrEnvelope::kReleaseTime);

}  // namespace vellamorn
