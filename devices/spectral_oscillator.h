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
#include <iterator>
#include <memory>

#include "core/sample_buffer.h"
#include "dsp/half_band.h"
#include "dsp/pitch.h"
#include "dsp/wave_table_set.h"
#include "engine/device.h"

namespace vellamorn {

struct InterpTable;
struct PadSpreader;
struct StageChain;

// The tables the first voice's instance builds and every voice's instance
// reads. They live in the channel's VoiceShared store, which frees them.
struct SharedWaveTables {
  WaveTableSet tables{};     // 1024 samples, 11 levels
  WaveTableSet padTables{};  // 1048576 samples, 21 levels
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
  ~SpectralOscillator() override;

  void render(const BlockContext& context) override;
  // Parameter indices, in the order of kSpectralOscillatorParams.
  enum Param : std::int32_t {
    kTranspose = 1,
    kFineTune,
    kUnisonMode,
    kDetune1,
    kDetune2,
    kPadMode,
    kPadStereo,
    // The pad spreading and the stages describe the shared tables: only the
    // first voice's instance keeps them.
    kProfile,
    kWidthScale,
    kWidthExponent,
    kDetuneScale,
    kDetuneExponent,
    kSeed,
    kStage0Op,
    kStage0Arg0,
    kStage0Arg1,
    kStage0Arg2,
    kStage1Op,
    kStage1Arg0,
    kStage1Arg1,
    kStage1Arg2,
    kStage2Op,
    kStage2Arg0,
    kStage2Arg1,
    kStage2Arg2,
    kStage3Op,
    kStage3Arg0,
    kStage3Arg1,
    kStage3Arg2,
    kStage4Op,
    kStage4Arg0,
    kStage4Arg1,
    kStage4Arg2,
    kParamCount = kStage4Arg2
  };
  // The transpose is rounded half up to whole semitones. A change to the
  // tables' description rebuilds them before the next block.
  void setParam(std::int32_t index, float value) override;
  void noteOn(std::int32_t note, std::int32_t velocity) override;
  // Never falls silent by itself; the voice's envelope ends the note.
  bool isSounding(bool releasing) override;
  bool isSelfEnding() override { return false; }
  // Builds the tables the patch describes, in the first voice only.
  void prepare() override;
  // The first voice's instance also carries the settings its tables were
  // last built from; loading settings that differ from its own builds
  // again, so the tables every voice reads are what the saving one's were.
  void state(StateArchive& archive) override;

  // In the channel's first voice: keeps the table settings and builds the
  // shared tables.
  bool ownsTables() const { return stages_ != nullptr; }
  // The tables this instance reads, the same for every voice of its slot;
  // null when no first-voice instance published any.
  const SharedWaveTables* sharedTables() const { return shared_; }
  // Oscillator k's read position, in samples of the table it last read, and
  // that table's length; after a note-on and before the first block the
  // position is a fraction of a cycle and the length 1.
  double readPosition(std::int32_t k) const { return phase_[k]; }
  double readTableLength(std::int32_t k) const { return cycleLength_[k]; }

 private:
  void build();
  // The pitch at frame i of the block, in Hz.
  float frequencyAt(std::int32_t frame, const BlockContext& context) const;
  // Adds oscillator k at `ratio` times the pitch into channel `target` of
  // doubleRate.
  void runOscillator(std::int32_t k, float ratio, std::int32_t target, const BlockContext& context);

  // What the shared tables are built from: the stages' settings and, for
  // the pad tables, the spreading. Never built: `built` false.
  struct TableSettings {
    std::int32_t op[5] = {};
    float arg[5][3] = {};
    float widthScale = 0.0f;
    float widthExponent = 0.0f;
    float detuneScale = 0.0f;
    float detuneExponent = 0.0f;
    std::int32_t seed = 0;
    std::int32_t profile = 0;
    bool built = false;
  };
  TableSettings currentSettings() const;
  void applySettings(const TableSettings& settings);
  // Builds the plain or the pad tables as `settings` describe them, leaving
  // the owner's settings as they stand.
  void rebuild(const TableSettings& settings, bool pad);

  double phase_[kOscillators] = {};        // read positions, in samples of cycleLength_
  double cycleLength_[kOscillators] = {};  // length of the table each phase refers to
  PitchOffset pitch_{};                    // transpose and fine tune
  HalfBand halfBand_{};
  SampleBuffer doubleRate_;  // 2 x 512: the oscillators' sum at twice the sample rate
  bool tablesDirty_ = false;
  TableSettings tablesBuilt_;  // owner only: the plain tables' last build
  TableSettings padBuilt_;     // owner only: the pad tables' last build
  SharedWaveTables* shared_ = nullptr;     // written by the owner only
  std::unique_ptr<StageChain> stages_;     // owner only
  std::unique_ptr<PadSpreader> spreader_;  // owner only
  std::int32_t padMode_ = 0;
  std::int32_t padStereo_ = 0;
  std::int32_t unisonMode_ = 0;
  float detune1_ = 0.0f;  // r, octaves
  float detune2_ = 0.0f;  // s, octaves
  std::uint32_t randomState_ = kPhaseSeed;
  const InterpTable* interp_ = nullptr;  // the synthesizer's 12-tap interpolator
};

// How a patch names and builds it.
inline constexpr ParamInfo kSpectralOscillatorParams[] = {
    {.name = "transpose", .unit = "semitones", .minimum = -48, .maximum = 48, .defaultValue = 0,
     .help = "pitch offset from the voice's note, rounded half up to whole semitones"},
    {.name = "fineTune", .unit = "semitones", .minimum = -1, .maximum = 1, .defaultValue = 0,
     .help = "pitch offset added to the transpose, not rounded"},
    {.name = "unisonMode", .minimum = 0, .maximum = 4, .defaultValue = 0,
     .help = "copies: 0 one, 1 two (detune1 down and up), 2 four (detune1 and detune2 combined), 3 as 1 with one "
             "copy per side, 4 as 2 with two per side; other values are silent; ignored in pad mode"},
    {.name = "detune1", .unit = "octaves", .minimum = 0, .maximum = 0.1f, .defaultValue = 0,
     .help = "unison: how far the copies sit either side of the pitch"},
    {.name = "detune2", .unit = "octaves", .minimum = 0, .maximum = 0.1f, .defaultValue = 0,
     .help = "unison modes 2 and 4: second offset, moving each pair of copies down or up"},
    {.name = "padMode", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "1 plays the pad table (every harmonic spread into a band of detuned partials) from a random point; "
             "other values the plain table"},
    {.name = "padStereo", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "pad mode: 1 reads the right side half a table away from the left; other values play the left on both"},
    {.name = "profile", .minimum = 0, .maximum = 3, .defaultValue = 0,
     .help = "pad: shape of each harmonic's band: 0 Gaussian, 1 rectangle, 2 inverted Gaussian, 3 a single partial"},
    {.name = "widthScale", .minimum = 0, .maximum = 1, .defaultValue = 0,
     .help = "pad: width of the fundamental's band, in harmonic spacings"},
    {.name = "widthExponent", .minimum = 0, .maximum = 2, .defaultValue = 0,
     .help = "pad: how fast the band width grows with the harmonic's octave; 0 keeps it the same"},
    {.name = "detuneScale", .minimum = 0, .maximum = 0.1f, .defaultValue = 0,
     .help = "pad: spread of the fundamental's random detuning, as a share of its frequency (one standard deviation)"},
    {.name = "detuneExponent", .minimum = 0, .maximum = 2, .defaultValue = 0,
     .help = "pad: how fast the detuning spread grows with the harmonic's octave; 0 keeps it the same"},
    {.name = "seed", .minimum = 0, .maximum = 1000, .defaultValue = 0,
     .help = "pad: seed of the random detuning; a new seed moves the partials and keeps their phases"},
    {.name = "stage0Op", .minimum = 0, .maximum = 10, .defaultValue = 0,
     .help = "stage 0 operation: 0 pass, 1 add a harmonic series, 2 add an odd series, 3 add every third harmonic, "
             "4 add one harmonic, 5 keep every n-th, 6 drop every n-th, 7 random scale, 8 random level, 9 tilt, "
             "10 raise all; other values pass"},
    {.name = "stage0Arg0", .minimum = 0, .maximum = 255, .defaultValue = 0,
     .help = "stage 0: first harmonic it touches, counted from 0 (the fundamental); the seed for 7 and 8"},
    {.name = "stage0Arg1", .minimum = -60, .maximum = 60, .defaultValue = 0,
     .help = "stage 0: level in dB (1-4, 10), period (5, 6), largest random change in dB (8) or dB per octave (9)"},
    {.name = "stage0Arg2", .help = "stage 0: spare; accepted, no operation reads it"},
    {.name = "stage1Op", .minimum = 0, .maximum = 10, .defaultValue = 0,
     .help = "stage 1 operation, numbered as for stage0Op"},
    {.name = "stage1Arg0", .minimum = 0, .maximum = 255, .defaultValue = 0,
     .help = "stage 1: first harmonic it touches, counted from 0 (the fundamental); the seed for 7 and 8"},
    {.name = "stage1Arg1", .minimum = -60, .maximum = 60, .defaultValue = 0,
     .help = "stage 1: level in dB (1-4, 10), period (5, 6), largest random change in dB (8) or dB per octave (9)"},
    {.name = "stage1Arg2", .help = "stage 1: spare; accepted, no operation reads it"},
    {.name = "stage2Op", .minimum = 0, .maximum = 10, .defaultValue = 0,
     .help = "stage 2 operation, numbered as for stage0Op"},
    {.name = "stage2Arg0", .minimum = 0, .maximum = 255, .defaultValue = 0,
     .help = "stage 2: first harmonic it touches, counted from 0 (the fundamental); the seed for 7 and 8"},
    {.name = "stage2Arg1", .minimum = -60, .maximum = 60, .defaultValue = 0,
     .help = "stage 2: level in dB (1-4, 10), period (5, 6), largest random change in dB (8) or dB per octave (9)"},
    {.name = "stage2Arg2", .help = "stage 2: spare; accepted, no operation reads it"},
    {.name = "stage3Op", .minimum = 0, .maximum = 10, .defaultValue = 0,
     .help = "stage 3 operation, numbered as for stage0Op"},
    {.name = "stage3Arg0", .minimum = 0, .maximum = 255, .defaultValue = 0,
     .help = "stage 3: first harmonic it touches, counted from 0 (the fundamental); the seed for 7 and 8"},
    {.name = "stage3Arg1", .minimum = -60, .maximum = 60, .defaultValue = 0,
     .help = "stage 3: level in dB (1-4, 10), period (5, 6), largest random change in dB (8) or dB per octave (9)"},
    {.name = "stage3Arg2", .help = "stage 3: spare; accepted, no operation reads it"},
    {.name = "stage4Op", .minimum = 0, .maximum = 10, .defaultValue = 0,
     .help = "stage 4 operation, numbered as for stage0Op"},
    {.name = "stage4Arg0", .minimum = 0, .maximum = 255, .defaultValue = 0,
     .help = "stage 4: first harmonic it touches, counted from 0 (the fundamental); the seed for 7 and 8"},
    {.name = "stage4Arg1", .minimum = -60, .maximum = 60, .defaultValue = 0,
     .help = "stage 4: level in dB (1-4, 10), period (5, 6), largest random change in dB (8) or dB per octave (9)"},
    {.name = "stage4Arg2", .help = "stage 4: spare; accepted, no operation reads it"}};
inline constexpr std::string_view kSpectralOscillatorGroups[] = {"pitch"};
inline constexpr std::string_view kSpectralOscillatorStageOps[] = {"stage0Op", "stage1Op", "stage2Op", "stage3Op",
                                                                   "stage4Op"};
inline constexpr InertDefault kSpectralOscillatorInert[] = {
    {kSpectralOscillatorStageOps, "is silent: its table of harmonics starts empty, and only a stage operation "
                                  "(stage0Op to stage4Op, 1-4) adds harmonics to it"}};
inline constexpr DeviceInfo kSpectralOscillatorDevice{"spectral", false, 16, true, false, 0, 1, kSpectralOscillatorParams, kSpectralOscillatorGroups, &createDevice<SpectralOscillator>,
                                                      kSpectralOscillatorInert};
static_assert(std::size(kSpectralOscillatorParams) == SpectralOscillator::kParamCount);

}  // namespace vellamorn
