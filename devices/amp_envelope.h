// Audio type 2, the amplitude envelope of a voice: scales its input by an
// exponential attack-decay-sustain-release contour stepped once per sample.
// It makes the voice's graph self-ending: once the contour has left attack
// and decay and lies below -72 dB the sound has ended and the voice is free.
#pragma once

#include <cstdint>
#include <iterator>
#include <limits>

#include "dsp/adsr_envelope.h"
#include "engine/device.h"

namespace vellamorn {

class AmpEnvelope final : public Device {
 public:
  // Shape of all three stages unless custom shapes are switched on.
  static constexpr float kDefaultShape = AdsrEnvelope::kDefaultShape;

  explicit AmpEnvelope(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  void countNoiseDraws(NoiseDraws& draws) const override;
  // Parameter indices, in the order of kAmpEnvelopeParams; the spares are
  // accepted and ignored.
  enum Param : std::int32_t {
    kSpare1 = 1,
    kCustomShapes,
    kSpare3,
    kSpare4,
    kAttackTime,
    kDecayTime,
    kSustainGain,
    kReleaseTime,
    kSpare9,
    kSpare10,
    kAttackShape,
    kDecayShape,
    kReleaseShape,
    kParamCount = kReleaseShape
  };
  // Times and shapes take effect at the next note; a held sustain follows a
  // new sustain level at once.
  void setParam(std::int32_t index, float value) override;
  // Loads the settings into the envelope and restarts the attack from 0.
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  void noteOff() override { contour_.noteOff(); }
  void setSampleRate(float rate) override;
  // Sounding while the input sounds and the envelope is in attack or decay
  // or still at or above -72 dB.
  bool isSounding(bool releasing) override;
  bool isSelfEnding() override { return true; }

  // The level below which a note past its decay counts as ended: -72 dB.
  static float endOfSoundLevel();

  // The contour's stage (an ExpEnvelope::Stage), which the output shows
  // only as a level: a note held at a quiet sustain and a finished release
  // look alike.
  std::int32_t envelopeStage() const { return contour_.stage(); }

  void state(StateArchive& archive) override;

 private:
  // The sustain parameter is in dB; the contour keeps it as a gain.
  AdsrEnvelope contour_{AdsrEnvelope::SustainUnit::kDecibels};
};

// How a patch names and builds it.
inline constexpr ParamInfo kAmpEnvelopeParams[] = {
    {.name = "spare1", .help = "spare; accepted, no effect"},
    {.name = "customShapes", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "0 bends every stage by 0.7; 1 (or any value that does not truncate to 0) uses the three shape "
             "parameters"},
    {.name = "spare3", .help = "spare; accepted, no effect"},
    {.name = "spare4", .help = "spare; accepted, no effect"},
    {.name = "attackTime", .unit = "s", .minimum = 0, .maximum = 10, .defaultValue = 0,
     .help = "time from silence up to full level"},
    {.name = "decayTime", .unit = "s", .minimum = 0, .maximum = 10, .defaultValue = 0,
     .help = "time from full level down to the sustain level"},
    {.name = "sustainGain", .unit = "dB", .minimum = -100, .maximum = 0,
     .defaultValue = -std::numeric_limits<float>::infinity(),
     .help = "level held while the note is down; until set the sustain is silent",
     .unsetUntilGiven = true},
    {.name = "releaseTime", .unit = "s", .minimum = 0, .maximum = 10, .defaultValue = 0,
     .help = "time from the level at note-off down to silence"},
    {.name = "spare9", .help = "spare; accepted, no effect"},
    {.name = "spare10", .help = "spare; accepted, no effect"},
    {.name = "attackShape", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "bend of the attack, strictly between 0 (nearly straight) and 1 (strongly exponential); "
             "read only with customShapes"},
    {.name = "decayShape", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "bend of the decay, strictly between 0 (nearly straight) and 1 (strongly exponential); "
             "read only with customShapes"},
    {.name = "releaseShape", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "bend of the release, strictly between 0 (nearly straight) and 1 (strongly exponential); "
             "read only with customShapes"}};
inline constexpr std::string_view kAmpEnvelopeContour[] = {"attackTime", "decayTime", "sustainGain"};
inline constexpr InertDefault kAmpEnvelopeInert[] = {
    {kAmpEnvelopeContour, "is silent: with attackTime and decayTime 0 and no sustainGain every note ends as it "
                          "starts"}};
inline constexpr DeviceInfo kAmpEnvelopeDevice{"ampenv", false, 2, true, false, 1, 1, kAmpEnvelopeParams, {}, &createDevice<AmpEnvelope>,
                                               kAmpEnvelopeInert};
static_assert(std::size(kAmpEnvelopeParams) == AmpEnvelope::kParamCount);
static_assert(AmpEnvelope::kAttackTime == AdsrEnvelope::kAttackTime && AmpEnvelope::kDecayTime == AdsrEnvelope::kDecayTime &&
              AmpEnvelope::kSustainGain == AdsrEnvelope::kSustain &&
              AmpEnvelope::kReleaseTime == AdsrEnvelope::kReleaseTime);

}  // namespace vellamorn
