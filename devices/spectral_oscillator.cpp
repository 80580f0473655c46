#include "devices/spectral_oscillator.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "dsp/interp_table.h"
#include "dsp/pad_spreader.h"
#include "dsp/random.h"
#include "engine/shared_tables.h"
#include "engine/voice_shared.h"
#include "dsp/stage_chain.h"
#include "dsp/wave_table_set.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"
#include "core/numeric.h"

namespace vellamorn {

namespace {

// Transition band of the 2x downsampler as a fraction of the doubled rate,
// times pi (0.08 pi): flat to 0.21 and -80 dB from 0.29 of that rate, so the
// tables' content up to 18.5 kHz passes and their images are gone.
constexpr double kHalfBandTransition = 0.25132741228718347;
constexpr double kHalfBandStopbandDb = -80.0;
constexpr std::int32_t kDoubleRateFrames = 2 * SampleBuffer::kBlockFrames;
// Levels the player may choose from: those of the 1024-sample tables. A pad
// table has more (down to a single sample), but its level k holds the same
// harmonics of the note as level k of the normal tables.
constexpr std::int32_t kLastLevel = 10;
constexpr float kPadRateScale = 1.0f / static_cast<float>(SpectralOscillator::kPadCycles);

// The stage parameters run through the chain's values in its own order.
static_assert(SpectralOscillator::kStage4Arg2 - SpectralOscillator::kStage0Op + 1 ==
              StageChain::kStages * StageChain::kValuesPerStage);

float octaves(float exponent) { return static_cast<float>(std::exp2(static_cast<double>(exponent))); }

// A read step of at most one cycle of the note per double-rate frame (a note
// at 88.2 kHz); a NaN takes the cap too. A pitch above it only aliases, and
// the cap keeps the position one subtraction away from the table.
float renderableIncrement(float inc, float cycle) { return inc <= cycle ? inc : cycle; }

}  // namespace

SpectralOscillator::SpectralOscillator(const DeviceSetup& setup)
    : Device(setup), interp_(&setup.tables->interp()) {
  halfBand_.reset();
  if (setup.firstVoice) {
    // The pad storage (about 46 MB with its work arrays) is reserved here
    // but touched only by a pad build, so an owner that never plays pad
    // mode keeps it in untouched zero pages.
    shared_ = &setup.voiceShared->create<SharedWaveTables>(setup.slot);
    shared_->tables.init(kTableLength, kGuard);
    shared_->padTables.init(kPadTableLength, kGuard);
    stages_ = std::make_unique<StageChain>();
    stages_->init(kHarmonics);
    spreader_ = std::make_unique<PadSpreader>();
    spreader_->init(kHarmonics, kPadCycles);
  } else {
    // The channel creates a voice-level device in voice 0 first.
    shared_ = setup.voiceShared->find<SharedWaveTables>(setup.slot);
  }
  halfBand_.design(kHalfBandTransition, kHalfBandStopbandDb);
  doubleRate_.init(2, kDoubleRateFrames);
}

// Out of line, where StageChain and PadSpreader are complete.
SpectralOscillator::~SpectralOscillator() = default;

void SpectralOscillator::setParam(std::int32_t index, float value) {
  switch (index) {
    case kTranspose:
      pitch_.setTranspose(value);
      return;
    case kFineTune:
      pitch_.setFineTune(value);
      return;
    case kUnisonMode:
      unisonMode_ = wholePart(value);
      return;
    case kDetune1:
      detune1_ = value;
      return;
    case kDetune2:
      detune2_ = value;
      return;
    case kPadMode:
      padMode_ = wholePart(value);
      tablesDirty_ = true;
      return;
    case kPadStereo:
      padStereo_ = wholePart(value);
      return;
    default:
      break;
  }
  // The table settings reach every voice alike; only the owner keeps them.
  if (!ownsTables() || index < kProfile || index > kStage4Arg2) return;
  if (index >= kStage0Op) {
    stages_->setStageValue(index - kStage0Op, value);
  } else {
    switch (index) {
      case kProfile:
        spreader_->profile = wholePart(value);
        break;
      case kWidthScale:
        spreader_->widthScale = value;
        break;
      case kWidthExponent:
        spreader_->widthExponent = value;
        break;
      case kDetuneScale:
        spreader_->detuneScale = value;
        break;
      case kDetuneExponent:
        spreader_->detuneExponent = value;
        break;
      default:  // kSeed, the last of the pad settings
        spreader_->seed = wholePart(value);
        break;
    }
  }
  tablesDirty_ = true;
}

void SpectralOscillator::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) {
  // cycleLength 1 makes the phase a fraction of a cycle until the first
  // render scales it to the table it reads.
  if (padMode_ == 1) {
    // A random place in the 1024 cycles, so repeated notes do not repeat the
    // same stretch of the pad; the right channel reads half a table away.
    const float u = drawUnipolar(randomState_);
    phase_[0] = u;
    phase_[1] = std::fmod(u + 0.5, 1.0);
    cycleLength_[0] = 1.0;
    cycleLength_[1] = 1.0;
  } else {
    for (std::int32_t k = 0; k < kOscillators; ++k) {
      phase_[k] = 0.0;
      cycleLength_[k] = 1.0;
    }
  }
}

bool SpectralOscillator::isSounding(bool releasing) {
  if (latched()) return true;
  return latch(releasing);
}

void SpectralOscillator::prepare() {
  if (ownsTables() && tablesDirty_) build();
}

void SpectralOscillator::build() {
  Spectrum* spectrum = stages_->run();
  shared_->tables.build(*spectrum, 1.0f);
  tablesBuilt_ = currentSettings();
  // Pad tables cost a million-point transform and make some 37 MB of the
  // owner's storage resident: built only while pad mode is on.
  if (padMode_ == 1) {
    shared_->padTables.build(*spreader_->run(*spectrum), 1.0f);
    padBuilt_ = tablesBuilt_;
  }
  tablesDirty_ = false;
}

SpectralOscillator::TableSettings SpectralOscillator::currentSettings() const {
  static_assert(StageChain::kStages == 5 && StageChain::kArgs == 3);
  TableSettings s;
  for (std::int32_t k = 0; k < StageChain::kStages; ++k) {
    s.op[k] = stages_->op[k];
    for (std::int32_t a = 0; a < StageChain::kArgs; ++a) s.arg[k][a] = stages_->arg[k][a];
  }
  s.widthScale = spreader_->widthScale;
  s.widthExponent = spreader_->widthExponent;
  s.detuneScale = spreader_->detuneScale;
  s.detuneExponent = spreader_->detuneExponent;
  s.seed = spreader_->seed;
  s.profile = spreader_->profile;
  s.built = true;
  return s;
}

void SpectralOscillator::applySettings(const TableSettings& s) {
  for (std::int32_t k = 0; k < StageChain::kStages; ++k) {
    stages_->op[k] = s.op[k];
    for (std::int32_t a = 0; a < StageChain::kArgs; ++a) stages_->arg[k][a] = s.arg[k][a];
  }
  spreader_->widthScale = s.widthScale;
  spreader_->widthExponent = s.widthExponent;
  spreader_->detuneScale = s.detuneScale;
  spreader_->detuneExponent = s.detuneExponent;
  spreader_->seed = s.seed;
  spreader_->profile = s.profile;
}

void SpectralOscillator::rebuild(const TableSettings& settings, bool pad) {
  const TableSettings current = currentSettings();
  WaveTableSet& set = pad ? shared_->padTables : shared_->tables;
  if (settings.built) {
    applySettings(settings);
    Spectrum* spectrum = stages_->run();
    set.build(pad ? *spreader_->run(*spectrum) : *spectrum, 1.0f);
    applySettings(current);
  } else {
    set.clear();
  }
}

void SpectralOscillator::state(StateArchive& archive) {
  Device::state(archive);
  archive.value(phase_);
  archive.value(cycleLength_);
  archive.value(pitch_);
  archive.value(halfBand_);
  // doubleRate_ holds nothing from one block to the next.
  archive.value(tablesDirty_);
  archive.value(padMode_);
  archive.value(padStereo_);
  archive.value(unisonMode_);
  archive.value(detune1_);
  archive.value(detune2_);
  archive.value(randomState_);
  if (!ownsTables()) return;
  TableSettings current = currentSettings();
  TableSettings tablesBuilt = tablesBuilt_;
  TableSettings padBuilt = padBuilt_;
  archive.value(current);
  archive.value(tablesBuilt);
  archive.value(padBuilt);
  if (!archive.loading()) return;
  // Compared member by member: the settings' padding bytes say nothing.
  const auto same = [](const TableSettings& a, const TableSettings& b) {
    bool equal = a.built == b.built && a.seed == b.seed && a.profile == b.profile &&
                 std::bit_cast<std::uint32_t>(a.widthScale) == std::bit_cast<std::uint32_t>(b.widthScale) &&
                 std::bit_cast<std::uint32_t>(a.widthExponent) == std::bit_cast<std::uint32_t>(b.widthExponent) &&
                 std::bit_cast<std::uint32_t>(a.detuneScale) == std::bit_cast<std::uint32_t>(b.detuneScale) &&
                 std::bit_cast<std::uint32_t>(a.detuneExponent) == std::bit_cast<std::uint32_t>(b.detuneExponent);
    for (std::int32_t k = 0; k < StageChain::kStages; ++k) {
      equal = equal && a.op[k] == b.op[k];
      for (std::int32_t j = 0; j < StageChain::kArgs; ++j) {
        equal = equal && std::bit_cast<std::uint32_t>(a.arg[k][j]) == std::bit_cast<std::uint32_t>(b.arg[k][j]);
      }
    }
    return equal;
  };
  // The plain tables read only the stages; the pad tables the spreading too.
  TableSettings stagesOnly = tablesBuilt;
  TableSettings myStagesOnly = tablesBuilt_;
  for (TableSettings* s : {&stagesOnly, &myStagesOnly}) {
    s->widthScale = s->widthExponent = s->detuneScale = s->detuneExponent = 0.0f;
    s->seed = s->profile = 0;
  }
  if (!same(stagesOnly, myStagesOnly)) rebuild(tablesBuilt, false);
  if (!same(padBuilt, padBuilt_)) rebuild(padBuilt, true);
  tablesBuilt_ = tablesBuilt;
  padBuilt_ = padBuilt;
  applySettings(current);
}

float SpectralOscillator::frequencyAt(std::int32_t frame, const BlockContext& context) const {
  return pitch_.hz<float>(context.pitchAt(frame), modSum(group(0), frame));
}

void SpectralOscillator::runOscillator(std::int32_t k, float ratio, std::int32_t target, const BlockContext& context) {
  const ControlResolution res = deviceResolution(*this);
  const float f0 = frequencyAt(0, context);

  // One octave level per block, from the pitch at its start: the level whose
  // cycle, read at the double rate, just keeps the highest harmonic below
  // the Nyquist limit.
  const double octave = std::floor(log2d(f0 * ratio / (sampleRate() / static_cast<float>(kTableLength))));
  const std::int32_t level = octave >= kLastLevel ? kLastLevel : (octave >= 1.0 ? static_cast<std::int32_t>(octave) : 0);
  const bool pad = padMode_ == 1;
  const WaveTable& table = *(pad ? shared_->padTables : shared_->tables).levels[level];
  const float scale = pad ? kPadRateScale : 1.0f;
  const float* samples = table.samples;
  const auto length = static_cast<double>(table.length);
  const auto lengthF = static_cast<float>(table.length);

  // Keep the position within the cycle across a level change; after a
  // note-on the phase is a fraction of a cycle and becomes a position here.
  // A phase that never saw a note-on (cycleLength still 0) starts at 0.
  double ph = phase_[k];
  if (cycleLength_[k] != length) {
    ph = cycleLength_[k] > 0.0 ? ph * length / cycleLength_[k] : 0.0;
    cycleLength_[k] = length;
  }

  float* out = doubleRate_.data[target];
  float inc = renderableIncrement(lengthF * (f0 / sampleRate()) * 0.5f * scale * ratio, lengthF * scale);
  const std::int32_t segment = 2 * res.step;
  // The position before a step, then the step.
  float step = 0.0f;
  const auto advance = [&] {
    const double at = ph;
    ph += inc;
    inc += step;
    // With the step capped one cycle at most is passed; the rounding of a
    // step ramping to the cap may pass a little more, folded in one go. A
    // step ramping down to a pitch of 0 Hz may round below zero.
    if (ph > length) {
      ph -= length;
      if (ph > length) ph = std::fmod(ph, length);
    } else if (ph < 0.0) {
      ph += length;
    }
    return at;
  };
  // Four steps of the recurrence, then their reads, which do not depend on
  // each other: the reads fill the time each step waits for the last.
  std::int32_t pos = 0;
  for (std::int32_t s = 1; s <= res.points; ++s) {
    const float fEnd = frequencyAt(s * res.step, context);
    const float targetInc = renderableIncrement(lengthF * (fEnd / sampleRate()) * 0.5f * scale * ratio, lengthF * scale);
    step = (targetInc - inc) / static_cast<float>(segment);
    std::int32_t j = 0;
    for (; j + 4 <= segment; j += 4, pos += 4) {
      const double p0 = advance();
      const double p1 = advance();
      const double p2 = advance();
      const double p3 = advance();
      interp_->addFourReads(samples, p0, p1, p2, p3, out + pos);
    }
    for (; j < segment; ++j) out[pos++] += interp_->read(samples, advance());
  }
  phase_[k] = ph;
}

void SpectralOscillator::render(const BlockContext& context) {
  if (!isReachable()) return;
  if (ownsTables() && tablesDirty_) build();
  doubleRate_.clear();

  constexpr std::int32_t left = 0;
  constexpr std::int32_t right = 1;
  bool copyLeft = true;
  if (padMode_ == 1) {
    runOscillator(0, 1.0f, left, context);
    if (padStereo_ == 1) {
      runOscillator(1, 1.0f, right, context);
      copyLeft = false;
    }
  } else {
    const float r = detune1_;
    const float s = detune2_;
    switch (unisonMode_) {
      case 0:
        runOscillator(0, 1.0f, left, context);
        break;
      case 1:
        runOscillator(0, octaves(-r), left, context);
        runOscillator(1, octaves(r), left, context);
        break;
      case 2:
        runOscillator(0, octaves(-r - s), left, context);
        runOscillator(1, octaves(r - s), left, context);
        runOscillator(2, octaves(s - r), left, context);
        runOscillator(3, octaves(s + r), left, context);
        break;
      case 3:
        runOscillator(0, octaves(-r), left, context);
        runOscillator(1, octaves(r), right, context);
        copyLeft = false;
        break;
      case 4:
        runOscillator(0, octaves(-r - s), left, context);
        runOscillator(1, octaves(r - s), left, context);
        runOscillator(2, octaves(s - r), right, context);
        runOscillator(3, octaves(s + r), right, context);
        copyLeft = false;
        break;
      default:
        copyLeft = false;  // no oscillator plays; both channels stay silent
        break;
    }
  }
  if (copyLeft) {
    std::memcpy(doubleRate_.data[right], doubleRate_.data[left], sizeof(float) * kDoubleRateFrames);
  }
  halfBand_.downsample(doubleRate_, output(0));
}

}  // namespace vellamorn
