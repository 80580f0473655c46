#include "devices/oscillator.h"

#include <cmath>

#include "core/numeric.h"
#include "dsp/fast_math.h"
#include "dsp/min_blep_table.h"
#include "dsp/random.h"
#include "engine/shared_tables.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kPi = 3.141592653589793;
// The step table holds 64 entries per output sample.
constexpr std::int32_t kTableOversampling = 64;
constexpr std::int32_t kFrames = SampleBuffer::kBlockFrames;
// Seed of the pink generator every oscillator starts with.
constexpr std::int32_t kPinkSeed = 57433;
// The highest phase increment, radians per frame: half the sample rate.
// Above it a pitch only aliases, and a step of more than a cycle per frame
// would put the jump's fraction of a frame (p / w) past the step table.
constexpr double kMaxIncrement = kPi;

// A phase far outside -pi to 2*pi brought back into it in one step.
float foldFarPhase(float p) {
  double folded = foldCycles(p);
  if (folded < -kPi) folded = folded + kTwoPi;
  if (folded > kPi) folded = folded - kTwoPi;
  return static_cast<float>(folded);
}

}  // namespace

Oscillator::Oscillator(const DeviceSetup& setup)
    : Device(setup) {
  pink_.init(kPinkSeed, 0.0f);
  for (std::int32_t k = 0; k < kCorrectionPool; ++k) liveList_[k] = &corrections_[k];
  table_ = &setup.tables->minBlep();
}

void Oscillator::setParam(std::int32_t index, float value) {
  switch (index) {
    case kWaveform:
      waveform_ = wholePart(value);
      break;
    case kTranspose:
      pitch_.setTranspose(value);
      break;
    case kFineTune:
      pitch_.setFineTune(value);
      break;
    case kPulseWidth:
      pulseWidth_ = value;
      break;
    case kNoiseType:
      noiseType_ = wholePart(value);
      break;
    case kNoiseColour:
      noiseColour_ = value;
      break;
    case kPhaseNoise:
      phaseNoise_ = value;
      break;
    default:
      break;
  }
}

void Oscillator::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) {
  phase_ = 0.0f;
  pulseHigh_ = false;
  noiseLevel_ = 0.0f;
}

bool Oscillator::isSounding(bool releasing) {
  if (latched()) return true;
  return latch(releasing);
}

float Oscillator::incrementAt(std::int32_t i, const BlockContext& context) const {
  const double hz = pitch_.hz<double>(context.pitchAt(i), modSum(group(0), i));
  const double w = hz * kTwoPi / sampleRate();
  // Written so that a NaN pitch also takes the cap.
  return static_cast<float>(w <= kMaxIncrement ? w : kMaxIncrement);
}

float Oscillator::thresholdAt(std::int32_t i) const {
  const double width = static_cast<double>(pulseWidth_) + 0.5 * modSum(group(1), i);
  return static_cast<float>(kTwoPi * clamp(width, 0.02, 0.98));
}

float Oscillator::noiseCoefAt(std::int32_t i) const {
  // The pink generator's smoothing mapping, floored at -20 dB: 0 dB gives 1,
  // -20 dB gives 2/513.
  const float g = dbToGain(clamp(noiseColour_ + modSum(group(2), i), -20.0f, 0.0f));
  const float e = static_cast<float>(std::pow(2.0, -1.0 / static_cast<double>(g)));
  const float d = 2.0f * e;
  return 2.0f * d / (d + 1.0f);
}

float Oscillator::jitterAt(std::int32_t i) const { return phaseNoise_ + modSum(group(3), i); }

void Oscillator::addCorrection(std::int32_t frame, float amplitude, float fraction) {
  // With the increment capped a block adds at most two per frame, far fewer
  // than the pool holds; a full pool drops the correction rather than write
  // past the list.
  if (liveCount_ == kCorrectionPool) return;
  // The fraction normally lies within 0-1; a pulse threshold sweeping down
  // past the phase, or a zero increment, can give more (or infinity). Kept
  // where the first read stays inside the table.
  const float lastStart = static_cast<float>(table_->length - 1) / static_cast<float>(kTableOversampling);
  if (!(fraction >= 0.0f)) {
    fraction = 0.0f;
  } else if (fraction > lastStart) {
    fraction = lastStart;
  }
  StepCorrection* c = liveList_[liveCount_];
  liveCount_ = liveCount_ + 1;
  c->tablePos = static_cast<std::int32_t>(std::floor(fraction * static_cast<float>(kTableOversampling)));
  c->startFrame = frame;
  c->amplitude = amplitude;
  c->live = true;
}

void Oscillator::applyCorrections(float* out) {
  const float* residual = table_->residual;
  const std::int32_t length = table_->length;
  for (std::int32_t k = 0; k < liveCount_; ++k) {
    StepCorrection* c = liveList_[k];
    if (c->live && c->startFrame < kFrames) {
      std::int32_t pos = c->tablePos;
      const float a = c->amplitude;
      bool live = true;
      for (std::int32_t j = c->startFrame; j < kFrames && live; ++j) {
        out[j] = out[j] + a * residual[pos];
        pos = pos + kTableOversampling;
        live = pos < length;
      }
      c->tablePos = pos;
      c->live = live;
    }
    // A correction still live continues at the start of the next block.
    c->startFrame = 0;
  }
  // Swap finished corrections to the end of the live part. An entry swapped
  // into position k waits for the next block's scan.
  for (std::int32_t k = 0; k < liveCount_; ++k) {
    if (!liveList_[k]->live) {
      StepCorrection* finished = liveList_[k];
      liveList_[k] = liveList_[liveCount_ - 1];
      liveList_[liveCount_ - 1] = finished;
      liveCount_ = liveCount_ - 1;
    }
  }
}

void Oscillator::renderSawtooth(float* out, std::int32_t points, std::int32_t step, const BlockContext& context) {
  float w = incrementAt(0, context);
  float p = phase_;
  std::int32_t n = 0;
  for (std::int32_t s = 0; s < points; ++s) {
    const float slope = (incrementAt((s + 1) * step, context) - w) / static_cast<float>(step);
    for (std::int32_t j = 0; j < step; ++j, ++n) {
      if (p > kTwoPi) {
        p = static_cast<float>(p - kTwoPi);
        addCorrection(n, 2.0f, p / w);  // from +1 down to -1
      }
      out[n] = static_cast<float>(p / kPi - 1.0);
      p = p + w;
      w = w + slope;
    }
  }
  phase_ = p;
}

void Oscillator::renderPulse(float* out, std::int32_t points, std::int32_t step, const BlockContext& context) {
  float w = incrementAt(0, context);
  float theta = thresholdAt(0);
  float p = phase_;
  bool high = pulseHigh_;
  std::int32_t n = 0;
  for (std::int32_t s = 0; s < points; ++s) {
    const std::int32_t end = (s + 1) * step;
    const float wSlope = (incrementAt(end, context) - w) / static_cast<float>(step);
    const float thetaSlope = (thresholdAt(end) - theta) / static_cast<float>(step);
    for (std::int32_t j = 0; j < step; ++j, ++n) {
      // Both edges can fall into one frame when the threshold nears 2*pi;
      // the rise comes first.
      if (!high && p > theta) {
        addCorrection(n, -2.0f, (p - theta) / w);  // from -1 up to +1
        high = true;
      }
      if (p > kTwoPi) {
        p = static_cast<float>(p - kTwoPi);
        addCorrection(n, 2.0f, p / w);
        high = false;
      }
      out[n] = high ? 1.0f : -1.0f;
      p = p + w;
      w = w + wSlope;
      theta = theta + thetaSlope;
    }
  }
  phase_ = p;
  pulseHigh_ = high;
}

void Oscillator::renderNoise(float* out, std::int32_t points, std::int32_t step) {
  float c = noiseCoefAt(0);
  float level = noiseLevel_;
  std::int32_t n = 0;
  for (std::int32_t s = 0; s < points; ++s) {
    const float slope = (noiseCoefAt((s + 1) * step) - c) / static_cast<float>(step);
    for (std::int32_t j = 0; j < step; ++j, ++n) {
      float x = 0.0f;  // a noise type outside 0-1 gives silence
      if (noiseType_ == 0) {
        x = drawBipolar(noiseSeed_);
      } else if (noiseType_ == 1) {
        x = pink_.next();
      }
      // In double, rounded once: with c = 1 the level is then exactly x.
      level = static_cast<float>(level + (static_cast<double>(x) - level) * c);
      // Dividing by sqrt(c) keeps the output power between one half and all
      // of the raw noise's power, whatever the colour.
      out[n] = level / std::sqrt(c);
      c = c + slope;
    }
  }
  noiseLevel_ = level;
}

void Oscillator::renderJitteredSine(float* out, std::int32_t points, std::int32_t step, const BlockContext& context) {
  float w = incrementAt(0, context);
  float a = jitterAt(0);
  float p = phase_;
  std::uint32_t& seed = context.noise->phase;
  std::int32_t n = 0;
  for (std::int32_t s = 0; s < points; ++s) {
    const std::int32_t end = (s + 1) * step;
    const float wSlope = (incrementAt(end, context) - w) / static_cast<float>(step);
    const float aSlope = (jitterAt(end) - a) / static_cast<float>(step);
    for (std::int32_t j = 0; j < step; ++j, ++n) {
      out[n] = fastSin(p);
      const float u = drawBipolar(seed);
      // The jitter grows with the square root of the increment.
      p = static_cast<float>(static_cast<double>(p) + w + a * std::sqrt(static_cast<double>(w)) * u);
      a = a + aSlope;
      if (p > kTwoPi) p = static_cast<float>(p - kTwoPi);
      // A large jitter can push the phase down as well; folding it once it
      // passes -pi keeps it where fastSin is accurate (above -3 pi) without
      // touching phases the upward fold alone would give.
      if (p < -kPi) p = static_cast<float>(p + kTwoPi);
      // A jitter of many cycles (a huge phase noise or its modulation) is
      // folded in one step; one that is not finite restarts the cycle.
      if (!(p >= -kPi && p <= kTwoPi)) p = foldFarPhase(p);
      w = w + wSlope;
    }
  }
  phase_ = p;
}

void Oscillator::countNoiseDraws(NoiseDraws& draws) const {
  // The jittered sine draws once per frame it renders.
  if (!isReachable() || waveform_ != kJitteredSine) return;
  const ControlResolution res = deviceResolution(*this);
  draws.phase += static_cast<std::int64_t>(res.points) * res.step;
}

void Oscillator::render(const BlockContext& context) {
  if (!isReachable()) return;
  const ControlResolution res = deviceResolution(*this);
  float* out = output(0).data[0];
  switch (waveform_) {
    case kSawtooth:
      renderSawtooth(out, res.points, res.step, context);
      break;
    case kPulse:
      renderPulse(out, res.points, res.step, context);
      break;
    case kNoise:
      renderNoise(out, res.points, res.step);
      break;
    case kJitteredSine:
      renderJitteredSine(out, res.points, res.step, context);
      break;
    default:
      // An unknown waveform is silent rather than repeating a stale block.
      for (std::int32_t j = 0; j < kFrames; ++j) out[j] = 0.0f;
      break;
  }
  applyCorrections(out);
  float* right = output(0).data[1];
  for (std::int32_t j = 0; j < kFrames; ++j) right[j] = out[j];
}

void Oscillator::state(StateArchive& archive) {
  Device::state(archive);
  archive.value(phase_);
  archive.value(pulseHigh_);
  archive.value(noiseLevel_);
  archive.value(noiseSeed_);
  archive.value(pink_);
  archive.value(waveform_);
  archive.value(pitch_);
  archive.value(pulseWidth_);
  archive.value(noiseType_);
  archive.value(noiseColour_);
  archive.value(phaseNoise_);
  // Only the live corrections matter, in the live list's order (which the
  // sum follows); a finished one is overwritten whole when it is reused. So
  // they travel in that order and come back at the start of the pool.
  archive.value(liveCount_);
  if (archive.loading()) {
    liveCount_ = liveCount_ < 0 ? 0 : (liveCount_ > kCorrectionPool ? kCorrectionPool : liveCount_);
    for (std::int32_t k = 0; k < kCorrectionPool; ++k) liveList_[k] = &corrections_[k];
  }
  for (std::int32_t k = 0; k < liveCount_; ++k) archive.value(*liveList_[k]);
}

}  // namespace vellamorn
