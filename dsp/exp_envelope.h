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
  double goal;         // level the stage heads for
  double factor;       // per-step factor of 1 - progress
  double endProgress;  // progress at which the stage ends (its shape)
  double scale;        // 1 / endProgress, so that the level meets the goal there
  bool advances;       // the stage ends by itself at endProgress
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
  // One step.
  void advance();
  // n steps at once; the end of the stage is tested only once, afterwards.
  void advanceBy(std::int32_t n);

  // Set by the owner before trigger.
  float attackTime;    // seconds
  float decayTime;     // seconds
  float sustainLevel;  // linear
  float releaseTime;   // seconds
  float attackShape;   // 0 < shape < 1
  float decayShape;
  float releaseShape;

  // The current stage, copied at its entry.
  float segStart;    // level at which the stage began
  float segGoal;     // level it heads for
  float segEnd;      // progress at which it ends
  double segFactor;  // per-step factor
  bool segAdvances;  // it ends by itself at segEnd
  bool released;     // release requested since the last trigger

  double current;   // the envelope's output
  double progress;  // within the current stage, from 0 towards 1
  std::int32_t stage;
  EnvStage stages[5];
  float rate;  // steps per second
};

}  // namespace vellamorn
