// An exponential attack-decay-sustain-release contour as a device plays it:
// the settings its parameters give, held until a note starts and then loaded
// into the ExpEnvelope that it steps. Both envelope devices (the amplitude
// envelope, stepped per sample, and the envelope modulator, stepped per
// control point) are built on it.
#pragma once

#include <cstdint>

#include "dsp/exp_envelope.h"

namespace vellamorn {

class AdsrEnvelope {
 public:
  // The bend of every stage unless custom shapes are switched on.
  static constexpr float kDefaultShape = 0.7f;
  // The parameter indices that both envelope devices give the four settings.
  static constexpr std::int32_t kAttackTime = 5;
  static constexpr std::int32_t kDecayTime = 6;
  static constexpr std::int32_t kSustain = 7;
  static constexpr std::int32_t kReleaseTime = 8;
  // How the sustain parameter is given: in dB (stored as a linear gain) or
  // as a plain level.
  enum class SustainUnit : std::uint8_t { kLevel, kDecibels };

  // Silent until the first note, with every time 0, the sustain 0 and the
  // custom shapes off.
  explicit AdsrEnvelope(SustainUnit sustainUnit);

  // Steps per second; takes effect for the stages entered from now on.
  void setRate(float stepsPerSecond) { envelope_.setRate(stepsPerSecond); }

  // Takes one of the four settings (the times in seconds, the sustain in
  // its unit) and returns true, or returns false for any other index. The
  // times wait for the next note; a note held in its sustain moves to a new
  // sustain level at once, along the sustain stage's course.
  bool setParam(std::int32_t index, float value);
  // While on, the next notes bend their stages by the three shapes below
  // (each strictly between 0 and 1) instead of kDefaultShape.
  void setCustomShapes(bool on) { customShapes_ = on; }
  void setAttackShape(float shape) { attackShape_ = shape; }
  void setDecayShape(float shape) { decayShape_ = shape; }
  void setReleaseShape(float shape) { releaseShape_ = shape; }

  // Loads the settings into the envelope and restarts the attack from 0.
  void noteOn();
  // The sustain, once reached, becomes the release.
  void noteOff() { envelope_.release(); }

  void advance() { envelope_.advance(); }
  void advanceBy(std::int32_t steps) { envelope_.advanceBy(steps); }
  // Scales both sides by the level, one step per frame (ExpEnvelope's).
  void scaleStereo(float* left, float* right, std::int32_t frames) { envelope_.scaleStereo(left, right, frames); }
  // The level reached, linear.
  double level() const { return envelope_.current; }
  // The stage the contour is in, an ExpEnvelope::Stage.
  std::int32_t stage() const { return envelope_.stage; }

 private:
  SustainUnit sustainUnit_;
  float attackTime_ = 0.0f;    // seconds
  float decayTime_ = 0.0f;     // seconds
  float sustainLevel_ = 0.0f;  // linear
  float releaseTime_ = 0.0f;   // seconds
  bool customShapes_ = false;
  float attackShape_ = 0.0f;
  float decayShape_ = 0.0f;
  float releaseShape_ = 0.0f;
  ExpEnvelope envelope_{};
};

}  // namespace vellamorn
