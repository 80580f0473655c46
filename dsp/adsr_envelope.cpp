/*
 * Holds the four ADSR settings and copies them, with the active shapes, into the ExpEnvelope only
 * at noteOn, so time changes reach the next note rather than the one sounding.
 */
#include "dsp/adsr_envelope.h"

#include "dsp/fast_math.h"

namespace vellamorn {

AdsrEnvelope::AdsrEnvelope(SustainUnit sustainUnit) : sustainUnit_(sustainUnit) { envelope_.init(); }

bool AdsrEnvelope::setParam(std::int32_t index, float value) {
  switch (index) {
    case kAttackTime:
      attackTime_ = value;
      return true;
    case kDecayTime:
      decayTime_ = value;
      return true;
    case kSustain:
      // In decibel mode the sustain is stored as a linear gain, so 0 dB is stored as 1.
      sustainLevel_ = sustainUnit_ == SustainUnit::kDecibels ? dbToGain(value) : value;
      if (envelope_.stage == ExpEnvelope::kSustain) envelope_.segGoal = sustainLevel_;
      return true;
    case kReleaseTime:
      releaseTime_ = value;
      return true;
    default:
      return false;
  }
}

void AdsrEnvelope::noteOn() {
  envelope_.attackTime = attackTime_;
  envelope_.decayTime = decayTime_;
  envelope_.sustainLevel = sustainLevel_;
  envelope_.releaseTime = releaseTime_;
  // Custom shapes are read at each note, and each stage falls back to kDefaultShape while they are
  // off.
  envelope_.attackShape = customShapes_ ? attackShape_ : kDefaultShape;
  envelope_.decayShape = customShapes_ ? decayShape_ : kDefaultShape;
  envelope_.releaseShape = customShapes_ ? releaseShape_ : kDefaultShape;
  // Triggered last, so the attack starts with the settings just loaded.
  envelope_.trigger();
}

}  // namespace vellamorn
