/*
 * Runs each stage as a piece of an exponential approach whose level is start + (goal - start) *
 * progress / shape, so the level meets the goal when progress reaches the shape. enterStage copies
 * a stage's values into the seg fields, which advance, advanceBy and scaleStereo read, and each of
 * those passes a finished stage on to the next.
 */
#include "dsp/exp_envelope.h"

#include <cmath>

namespace vellamorn {

namespace {

// The factor by which 1 - progress shrinks per step so that it reaches
// 1 - endProgress after exactly rate * time steps. A time of 0 gives 0: the
// stage ends at its first step.
double stageFactor(float rate, float time, double endProgress) {
  // With rate 100, time 0.5 (50 steps) and shape 0.5, the factor is 0.5^(1/50), about 0.98623, and
  // 0.98623^50 brings 1 - progress from 1 down to 0.5.
  return 1.0 / std::pow(1.0 - endProgress,
                        -1.0 / (static_cast<double>(rate) * static_cast<double>(time)));
}

}  // namespace

void ExpEnvelope::init() {
  // Construction: every field not set below starts at zero, wherever the
  // envelope lives.
  *this = ExpEnvelope{};
  stages[kAttack].goal = 1.0;
  stages[kRelease].goal = 0.0;
  stages[kOff].goal = 0.0;
  stages[kAttack].advances = true;
  stages[kDecay].advances = true;
  stages[kSustain].advances = false;
  stages[kRelease].advances = true;
  stages[kOff].advances = false;
  current = 0.0;
  enterStage(kRelease);
}

void ExpEnvelope::setRate(float stepsPerSecond) {
  rate = stepsPerSecond;
  computeFactors();
}

void ExpEnvelope::computeFactors() {
  stages[kAttack].factor = stageFactor(rate, attackTime, stages[kAttack].endProgress);
  stages[kDecay].factor = stageFactor(rate, decayTime, stages[kDecay].endProgress);
  // The sustain keeps approaching the sustain level at the decay's pace.
  stages[kSustain].factor = stages[kDecay].factor;
  stages[kRelease].factor = stageFactor(rate, releaseTime, stages[kRelease].endProgress);
  // A factor of 0 makes progress jump to 1 at the first step of off.
  stages[kOff].factor = 0.0;
}

void ExpEnvelope::trigger() {
  stages[kDecay].goal = sustainLevel;
  stages[kSustain].goal = sustainLevel;
  stages[kAttack].endProgress = attackShape;
  stages[kAttack].scale = 1.0 / static_cast<double>(attackShape);
  stages[kDecay].endProgress = decayShape;
  stages[kDecay].scale = 1.0 / static_cast<double>(decayShape);
  stages[kSustain].endProgress = 1.0;
  stages[kSustain].scale = 1.0;
  stages[kRelease].endProgress = releaseShape;
  stages[kRelease].scale = 1.0 / static_cast<double>(releaseShape);
  stages[kOff].endProgress = 1.0;
  stages[kOff].scale = 1.0;
  // The factors depend on endProgress, so they are computed only after the shapes are copied in.
  computeFactors();
  released = false;
  current = 0.0;
  stage = kAttack;
  progress = 0.0;
  segStart = static_cast<float>(current);
  segGoal = static_cast<float>(stages[kAttack].goal);
  segEnd = static_cast<float>(stages[kAttack].endProgress);
  segFactor = stages[kAttack].factor;
  segAdvances = stages[kAttack].advances;
}

void ExpEnvelope::release() {
  released = true;
  if (stage == kSustain) enterStage(kRelease);
}

void ExpEnvelope::enterStage(std::int32_t s) {
  stage = (s == kSustain && released) ? std::int32_t{kRelease} : s;
  progress = 0.0;
  // The last step of a stage can overshoot its goal. A release from 0.5 with shape 0.5 that
  // reaches progress 0.51 gives 0.5 - 0.5 * 0.51 * 2 = -0.01, and the next stage starts from 0
  // instead.
  if (current < 0.0) current = 0.0;
  const EnvStage& next = stages[stage];
  segStart = static_cast<float>(current);
  segGoal = static_cast<float>(next.goal);
  segEnd = static_cast<float>(next.endProgress);
  segFactor = next.factor;
  segAdvances = next.advances;
}

void ExpEnvelope::scaleStereo(float* left, float* right, std::int32_t frames) {
  std::int32_t i = 0;
  while (i < frames) {
    // What the steps read, fixed until the stage changes; each expression
    // below is advance()'s, operation for operation.
    const double step = 1.0 - segFactor;
    const double start = static_cast<double>(segStart);
    const double span = static_cast<double>(segGoal) - start;
    const double scale = stages[stage].scale;
    const double end = static_cast<double>(segEnd);
    const bool ends = segAdvances;
    double p = progress;
    double level = current;
    bool stageEnded = false;
    while (i < frames) {
      // The gain is taken before the step, so the first frame after trigger is scaled by level 0.
      const float gain = static_cast<float>(level);
      left[i] = left[i] * gain;
      right[i] = right[i] * gain;
      ++i;
      p = p + (1.0 - p) * step;
      level = start + span * p * scale;
      if (ends && p >= end) {
        stageEnded = true;
        break;
      }
    }
    progress = p;
    current = level;
    // A stage change refreshes the seg fields, so the outer loop reloads its registers for the
    // remaining frames.
    if (stageEnded) enterStage(stage + 1);
  }
}

void ExpEnvelope::advanceBy(std::int32_t n) {
  // 1 - progress shrinks by factor^n. From progress 0 with factor 0.9 and n = 2, progress becomes
  // 1 - 0.81 = 0.19. The next stage starts at progress 0, whatever the overshoot.
  progress = progress + (1.0 - progress) * (1.0 - std::pow(segFactor, n));
  current = static_cast<double>(segStart) +
            (static_cast<double>(segGoal) - static_cast<double>(segStart)) * progress *
                stages[stage].scale;
  if (segAdvances && progress >= static_cast<double>(segEnd)) enterStage(stage + 1);
}

}  // namespace vellamorn
