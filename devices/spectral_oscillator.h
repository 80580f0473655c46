// Audio type 16: an oscillator whose waveform is designed as a spectrum. A
// chain of five spectrum operations shapes a harmonic spectrum; from it the
// instance in the channel's first voice builds one band-limited table per
// octave, which the instances of all voices share and read with the 12-tap
// interpolator at twice the sample rate, halving the rate with a half-band
// filter. Up to four detuned copies stack in mono or stereo. In pad mode
// every harmonic is spread into a band of detuned partials with random
// phases, and the note plays from one long table of 1024 cycles, starting
// at a random point.
#pragma once

#include <cstdint>

#include "dsp/half_band.h"
#include "engine/device.h"
#include "core/sample_buffer.h"

namespace vellamorn {

struct InterpTable;
struct PadSpreader;
struct StageChain;
struct WaveTable;
struct WaveTableSet;

// The tables the first voice's instance builds and every voice's instance
// reads, kept by the instrument.
struct SharedWaveTables {
  WaveTableSet* tables = nullptr;
  WaveTableSet* padTables = nullptr;
};

class SpectralOscillator final : public Device {
 public:
  static constexpr std::int32_t kOscillators = 4;
  // One cycle per table at level 0: 1024 samples, 11 octave levels.
  static constexpr std::int32_t kTableLength = 1024;
  // A pad table holds kPadCycles cycles of the note in 1024 times the length.
  static constexpr std::int32_t kPadCycles = 1024;
  static constexpr std::int32_t kPadTableLength = kTableLength * kPadCycles;
  // Samples beyond each end of a table that the 12-tap read may touch (it
  // needs 6), rounded up generously.
  static constexpr std::int32_t kGuard = 24;
  // Harmonics in the designed spectrum: those that fit level 0's 1024
  // samples below their Nyquist limit.
  static constexpr std::int32_t kHarmonics = 256;
  // Start of the pad-mode start-phase generator.
  static constexpr std::uint32_t kPhaseSeed = 0xCE2A1CCAu;

  explicit SpectralOscillator(const DeviceSetup& setup);

  void render(const BlockContext& context) override;
  // 1 transpose (semitones, rounded), 2 fine tune (semitones), 3 unison mode
  // 0-4, 4 and 5 unison detunes r and s (octaves), 6 pad mode (1 = on),
  // 7 pad stereo (1 = on); first voice only: 8-13 pad spreading (profile,
  // width scale and exponent, detune scale and exponent, seed), 14-33 the
  // five stages (operation and three arguments each).
  void setParam(std::int32_t index, float value) override;
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  // Never falls silent by itself; the voice's envelope ends the note.
  bool isSounding(bool releasing) override;
  bool isSelfEnding() override { return false; }
  // Builds the tables the patch describes, in the first voice only.
  void prepare() override;

  double phase[kOscillators] = {};        // read positions, in samples of cycleLength
  double cycleLength[kOscillators] = {};  // length of the table each phase refers to
  std::int32_t transpose = 0;             // semitones
  float fineTune = 0.0f;                  // semitones
  HalfBand halfBand{};
  SampleBuffer doubleRate;  // 2 x 512: the oscillators' sum at twice the sample rate
  bool isOwner = false;     // in the channel's first voice: builds the tables
  bool tablesDirty = false;
  WaveTableSet* tables = nullptr;     // 1024 samples, 11 levels
  WaveTableSet* padTables = nullptr;  // 1048576 samples, 21 levels
  StageChain* stages = nullptr;       // owner only
  PadSpreader* spreader = nullptr;    // owner only
  std::int32_t padMode = 0;
  std::int32_t padStereo = 0;
  std::int32_t unisonMode = 0;
  float detune1 = 0.0f;  // r, octaves
  float detune2 = 0.0f;  // s, octaves
  std::uint32_t randomState = 0;
  const InterpTable* interp = nullptr;  // the synthesizer's 12-tap interpolator

 private:
  void build();
  // The pitch at frame i of the block, in Hz.
  float frequencyAt(std::int32_t frame, const BlockContext& context) const;
  // Adds oscillator k at `ratio` times the pitch into channel `target` of
  // doubleRate.
  void runOscillator(std::int32_t k, float ratio, std::int32_t target, const BlockContext& context);
};

// How a patch names and builds it.
inline constexpr ParamInfo kSpectralOscillatorParams[] = {{.name = "transpose"},   {.name = "fineTune"},     {.name = "unisonMode"},  {.name = "detune1"},       {.name = "detune2"},
    {.name = "padMode"},     {.name = "padStereo"},    {.name = "profile"},     {.name = "widthScale"},    {.name = "widthExponent"},
    {.name = "detuneScale"}, {.name = "detuneExponent"}, {.name = "seed"},
    {.name = "stage0Op"},    {.name = "stage0Arg0"},   {.name = "stage0Arg1"},  {.name = "stage0Arg2"},
    {.name = "stage1Op"},    {.name = "stage1Arg0"},   {.name = "stage1Arg1"},  {.name = "stage1Arg2"},
    {.name = "stage2Op"},    {.name = "stage2Arg0"},   {.name = "stage2Arg1"},  {.name = "stage2Arg2"},
    {.name = "stage3Op"},    {.name = "stage3Arg0"},   {.name = "stage3Arg1"},  {.name = "stage3Arg2"},
    {.name = "stage4Op"},    {.name = "stage4Arg0"},   {.name = "stage4Arg1"},  {.name = "stage4Arg2"}};
inline constexpr std::string_view kSpectralOscillatorGroups[] = {"pitch"};
inline constexpr DeviceInfo kSpectralOscillatorDevice{"spectral", false, 16, true, false, 0, 1, kSpectralOscillatorParams, kSpectralOscillatorGroups, &createDevice<SpectralOscillator>};

}  // namespace vellamorn
