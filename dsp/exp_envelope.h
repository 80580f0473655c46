// Attack-decay-sustain-release generator shared by the amplitude envelope
// (stepped once per sample) and the envelope modulator (stepped once per
// control point). Each stage is a piece of an exponential approach, cut off
// where its progress reaches the stage's shape value e (0 < e < 1): the stage
// lasts exactly its time, and e bends it from nearly straight (e -> 0) to a
// pronounced exponential (e -> 1).
#pragma once

#include <cstdint>

namespace vellamorn {

struct EnvStage {
  double goal = 0.0;         // level the stage heads for
  double factor = 0.0;       // per-step factor of 1 - progress
  double endProgress = 0.0;  // progress at which the stage ends (its shape)
  double scale = 0.0;        // 1 / endProgress, so that the level meets the goal there
  bool advances = false;     // the stage ends by itself at endProgress
};

struct ExpEnvelope {
  enum Stage : std::int32_t { kAttack = 0, kDecay = 1, kSustain = 2, kRelease = 3, kOff = 4 };

  // Starts silent, in a release of length 0 that passes to off at the first
  // step.
  void init();
  // Steps per second (the sample rate, or the control rate); the factors of
  // the next stage entry follow it.
  void setRate(float stepsPerSecond);
  void computeFactors();
  // Starts a note: the attack always begins from level 0.
  void trigger();
  // Ends a note: the sustain (when reached) becomes the release; an attack or
  // decay in progress still runs to its end first.
  void release();
  void enterStage(std::int32_t s);
  // One step. Inline: the amplitude envelope takes one for every frame.
  void advance();
  // n steps at once; the end of the stage is tested only once, afterwards.
  void advanceBy(std::int32_t n);
  // Scales frames 0 to frames - 1 of both sides by the level, stepping once
  // per frame: each frame takes the level reached before its step. The
  // samples and the state are those of advance() taken frame by frame, but
  // the stage's values stay in registers between stage changes instead of
  // being read back from the envelope after every step (the stores to the
  // samples could otherwise overwrite its float fields, as far as the
  // compiler knows).
  void scaleStereo(float* left, float* right, std::int32_t frames);

  // Set by the owner before trigger.
  float attackTime = 0.0f;    // seconds
  float decayTime = 0.0f;     // seconds
  float sustainLevel = 0.0f;  // linear
  float releaseTime = 0.0f;   // seconds
  float attackShape = 0.0f;   // 0 < shape < 1
  float decayShape = 0.0f;
  float releaseShape = 0.0f;

  // The current stage, copied at its entry.
  float segStart = 0.0f;      // level at which the stage began
  float segGoal = 0.0f;       // level it heads for
  float segEnd = 0.0f;        // progress at which it ends
  double segFactor = 0.0;     // per-step factor
  bool segAdvances = false;   // it ends by itself at segEnd
  bool released = false;      // release requested since the last trigger

  double current = 0.0;   // the envelope's output
  double progress = 0.0;  // within the current stage, from 0 towards 1
  std::int32_t stage = kAttack;
  EnvStage stages[5] = {};
  float rate = 0.0f;  // steps per second
};

inline void ExpEnvelope::advance() {
  progress = progress + (1.0 - progress) * (1.0 - segFactor);
  current = static_cast<double>(segStart) +
            (static_cast<double>(segGoal) - static_cast<double>(segStart)) * progress *
                stages[stage].scale;
  if (segAdvances && progress >= static_cast<double>(segEnd)) enterStage(stage + 1);
}

}  // namespace vellamorn
