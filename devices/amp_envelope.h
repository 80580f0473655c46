// Audio type 2, the amplitude envelope of a voice: scales its input by an
// exponential attack-decay-sustain-release contour stepped once per sample.
// It makes the voice's graph self-ending: once the contour has left attack
// and decay and lies below -72 dB the sound has ended and the voice is free.
#pragma once

#include <cstdint>

#include "dsp/exp_envelope.h"
#include "engine/device.h"

namespace vellamorn {

class AmpEnvelope final : public Device {
 public:
  // Shape of all three stages unless custom shapes are switched on.
  static constexpr float kDefaultShape = 0.7f;

  explicit AmpEnvelope(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  // 2 custom shapes on/off, 5 attack (s), 6 decay (s), 7 sustain (dB; a held
  // sustain follows at once), 8 release (s), 11-13 attack, decay and release
  // shapes (0 < shape < 1).
  void setParam(std::int32_t index, float value) override;
  // Loads the settings into the envelope and restarts the attack from 0.
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  void noteOff() override { envelope.release(); }
  void setSampleRate(float rate) override;
  // Sounding while the input sounds and the envelope is in attack or decay
  // or still at or above -72 dB.
  bool isSounding(bool releasing) override;
  bool isSelfEnding() override { return true; }

  // The level below which a note past its decay counts as ended: -72 dB.
  static float endOfSoundLevel();

  float attackTime = 0.0f;   // seconds
  float decayTime = 0.0f;    // seconds
  float sustainGain = 0.0f;  // linear
  float releaseTime = 0.0f;  // seconds
  std::int32_t customShapes = 0;
  float attackShape = 0.0f;
  float decayShape = 0.0f;
  float releaseShape = 0.0f;
  ExpEnvelope envelope{};
};

// How a patch names and builds it.
inline constexpr ParamInfo kAmpEnvelopeParams[] = {{.name = "spare1"},      {.name = "customShapes"}, {.name = "spare3"},      {.name = "spare4"},
                               {.name = "attackTime"},  {.name = "decayTime"},    {.name = "sustainGain"}, {.name = "releaseTime"},
                               {.name = "spare9"},      {.name = "spare10"},      {.name = "attackShape"}, {.name = "decayShape"},
                               {.name = "releaseShape"}};
inline constexpr DeviceInfo kAmpEnvelopeDevice{"ampenv", false, 2, true, false, 1, 1, kAmpEnvelopeParams, {}, &createDevice<AmpEnvelope>};

}  // namespace vellamorn
