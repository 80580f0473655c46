#include "devices/amp_envelope.h"

#include "dsp/fast_math.h"

namespace vellamorn {

AmpEnvelope::AmpEnvelope(const DeviceSetup& setup)
    : Device(setup) {
  envelope.init();
}

namespace {
// Computed once at start-up, so that no render pays for (or guards) it.
const float kEndOfSoundLevel = dbToGain(-72.0f);
}  // namespace

float AmpEnvelope::endOfSoundLevel() { return kEndOfSoundLevel; }

void AmpEnvelope::setParam(std::int32_t index, float value) {
  switch (index) {
    case kCustomShapes:
      customShapes = static_cast<std::int32_t>(value);
      break;
    case kAttackTime:
      attackTime = value;
      break;
    case kDecayTime:
      decayTime = value;
      break;
    case kSustainGain:
      sustainGain = dbToGain(value);
      // A held note moves to the new level along the sustain stage's course.
      if (envelope.stage == ExpEnvelope::kSustain) envelope.segGoal = sustainGain;
      break;
    case kReleaseTime:
      releaseTime = value;
      break;
    case kAttackShape:
      attackShape = value;
      break;
    case kDecayShape:
      decayShape = value;
      break;
    case kReleaseShape:
      releaseShape = value;
      break;
    default:
      break;
  }
}

void AmpEnvelope::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) {
  envelope.attackTime = attackTime;
  envelope.decayTime = decayTime;
  envelope.sustainLevel = sustainGain;
  envelope.releaseTime = releaseTime;
  const bool custom = customShapes != 0;
  envelope.attackShape = custom ? attackShape : kDefaultShape;
  envelope.decayShape = custom ? decayShape : kDefaultShape;
  envelope.releaseShape = custom ? releaseShape : kDefaultShape;
  envelope.trigger();
}

void AmpEnvelope::setSampleRate(float rate) {
  sampleRate = rate;
  envelope.setRate(rate);
}

bool AmpEnvelope::isSounding(bool releasing) {
  const float threshold = endOfSoundLevel();
  if (soundingLatch) return true;
  if (isUpstream(0) && inputs[0].source->isSounding(releasing) && releasing) {
    soundingLatch = envelope.stage == ExpEnvelope::kAttack || envelope.stage == ExpEnvelope::kDecay ||
                    envelope.current >= threshold;
  }
  return soundingLatch;
}

void AmpEnvelope::render(const BlockContext& context) {
  SampleBuffer& out = outputs[0];
  if (!isUpstream(0)) {
    out.clear();
    return;
  }
  SampleBuffer& in = inputBuffer(0);
  in.copyTo(out);
  in.addDenormalNoise(context.noise->denormal);
  float* left = out.data[0];
  float* right = out.data[1];
  // Each sample takes the level reached before its step: the first sample
  // of a note is scaled by 0.
  for (std::int32_t i = 0; i < out.frames; ++i) {
    const float level = static_cast<float>(envelope.current);
    left[i] = left[i] * level;
    right[i] = right[i] * level;
    envelope.advance();
  }
}

}  // namespace vellamorn
