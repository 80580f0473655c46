// Audio type 0, the main sound source of a voice: a band-limited sawtooth or
// pulse (naive waveforms plus minimum-phase step corrections at every jump),
// white or pink noise through a level-compensated one-pole low-pass, or a
// sine with random phase jitter. Mono, computed in channel 0 and copied to
// channel 1; the pitch follows the voice's pitch signal.
#pragma once

#include <cstdint>
#include <iterator>

#include "devices/step_correction.h"
#include "dsp/pink_noise.h"
#include "dsp/pitch.h"
#include "engine/device.h"

namespace vellamorn {

struct MinBlepTable;

class Oscillator final : public Device {
 public:
  static constexpr std::int32_t kSawtooth = 0;
  static constexpr std::int32_t kPulse = 1;
  static constexpr std::int32_t kNoise = 2;
  static constexpr std::int32_t kJitteredSine = 3;
  // At most two new corrections per frame, each live for at most 33 frames,
  // fit many times over.
  static constexpr std::int32_t kCorrectionPool = 4096;
  // Seed of the white-noise generator; never reset, so notes do not repeat
  // the same noise.
  static constexpr std::uint32_t kWhiteNoiseSeed = 0xCE2A1CCAu;

  explicit Oscillator(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  void countNoiseDraws(NoiseDraws& draws) const override;
  // Parameter indices, in the order of kOscillatorParams.
  enum Param : std::int32_t {
    kWaveform = 1,
    kTranspose,
    kFineTune,
    kPulseWidth,
    kNoiseType,
    kNoiseColour,
    kPhaseNoise,
    kParamCount = kPhaseNoise
  };
  // The transpose is rounded half up to whole semitones.
  void setParam(std::int32_t index, float value) override;
  // Restarts the phase and clears the noise filter; live corrections and the
  // noise generators carry on.
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  // Always sounding when its list asks: other devices end the note.
  bool isSounding(bool releasing) override;
  bool isSelfEnding() override { return false; }

  // The program's shared step table, whose residual the corrections add.
  const MinBlepTable& stepTable() const { return *table_; }
  // Band-limiting corrections still being added: each jump's lasts about 33
  // frames and may run on into the next block.
  std::int32_t liveCorrections() const { return liveCount_; }

  void state(StateArchive& archive) override;

 private:
  // Control quantities at frame i of the block (0 <= i <= 256).
  float incrementAt(std::int32_t i, const BlockContext& context) const;  // radians per frame
  float thresholdAt(std::int32_t i) const;  // pulse rise, radians
  float noiseCoefAt(std::int32_t i) const;  // one-pole coefficient
  float jitterAt(std::int32_t i) const;     // phase-noise amount

  void addCorrection(std::int32_t frame, float amplitude, float fraction);
  void applyCorrections(float* out);

  void renderSawtooth(float* out, std::int32_t points, std::int32_t step, const BlockContext& context);
  void renderPulse(float* out, std::int32_t points, std::int32_t step, const BlockContext& context);
  void renderNoise(float* out, std::int32_t points, std::int32_t step);
  void renderJitteredSine(float* out, std::int32_t points, std::int32_t step, const BlockContext& context);

  float phase_ = 0.0f;  // radians, folded at 2*pi
  bool pulseHigh_ = false;
  float noiseLevel_ = 0.0f;  // state of the noise low-pass
  std::uint32_t noiseSeed_ = kWhiteNoiseSeed;
  PinkNoise pink_{};
  std::int32_t waveform_ = kSawtooth;
  PitchOffset pitch_{};  // transpose and fine tune
  float pulseWidth_ = 0.0f;
  std::int32_t noiseType_ = 0;
  float noiseColour_ = 0.0f;  // dB
  float phaseNoise_ = 0.0f;
  StepCorrection corrections_[kCorrectionPool]{};
  // A permutation of the pool: the first liveCount_ entries are live, so
  // adding and removing a correction are O(1).
  StepCorrection* liveList_[kCorrectionPool]{};
  std::int32_t liveCount_ = 0;
  const MinBlepTable* table_ = nullptr;  // the program's shared step table
};

// How a patch names and builds it.
inline constexpr NamedValue kOscWaveforms[] = {{"saw", 0}, {"pulse", 1}, {"noise", 2}, {"sine", 3}};
inline constexpr ParamInfo kOscillatorParams[] = {
    {.name = "waveform", .values = kOscWaveforms, .minimum = 0, .maximum = 3, .defaultValue = 0,
     .help = "0 band-limited sawtooth, 1 band-limited pulse, 2 filtered noise, 3 sine with phase noise; "
             "other values are silent"},
    {.name = "transpose", .unit = "semitones", .minimum = -48, .maximum = 48, .defaultValue = 0,
     .help = "pitch offset from the voice's note, rounded half up to whole semitones"},
    {.name = "fineTune", .unit = "semitones", .minimum = -1, .maximum = 1, .defaultValue = 0,
     .help = "pitch offset added to the transpose, not rounded"},
    {.name = "pulseWidth", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "pulse: share of each period spent low, clamped to 0.02-0.98; its modulation counts half"},
    {.name = "noiseType", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "noise: 0 white, 1 pink; other values are silent"},
    {.name = "noiseColour", .unit = "dB", .minimum = -20, .maximum = 0, .defaultValue = 0,
     .help = "noise: low-pass on the noise, 0 bright (none) down to -20 dark; the level is compensated"},
    {.name = "phaseNoise", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "sine: random phase wobble per sample, growing with the pitch; 0 is a pure sine"}};
inline constexpr std::string_view kOscillatorGroups[] = {"pitch", "pulseWidth", "noiseColour", "phaseNoise"};
inline constexpr DeviceInfo kOscillatorDevice{"osc", false, 0, true, false, 0, 1, kOscillatorParams, kOscillatorGroups, &createDevice<Oscillator>};
static_assert(std::size(kOscillatorParams) == Oscillator::kParamCount);

}  // namespace vellamorn
