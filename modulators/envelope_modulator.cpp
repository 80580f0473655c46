#include "modulators/envelope_modulator.h"

namespace vellamorn {

EnvelopeModulator::EnvelopeModulator(const DeviceSetup& setup)
    : Device(setup) {
  envelope.init();
}

void EnvelopeModulator::setParam(std::int32_t index, float value) {
  switch (index) {
    case kAttackTime:
      attackTime = value;
      break;
    case kDecayTime:
      decayTime = value;
      break;
    case kSustainLevel:
      sustainLevel = value;
      if (envelope.stage == ExpEnvelope::kSustain) envelope.segGoal = value;
      break;
    case kReleaseTime:
      releaseTime = value;
      break;
    default:
      break;
  }
}

void EnvelopeModulator::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) {
  outputs[0].clear();
  envelope.attackTime = attackTime;
  envelope.decayTime = decayTime;
  envelope.sustainLevel = sustainLevel;
  envelope.releaseTime = releaseTime;
  envelope.attackShape = kShape;
  envelope.decayShape = kShape;
  envelope.releaseShape = kShape;
  envelope.trigger();
}

void EnvelopeModulator::setSampleRate(float rate) {
  sampleRate = rate;
  envelope.setRate(rate);
}

void EnvelopeModulator::render(const BlockContext& /*context*/) {
  controlRate = sampleRate * 0.015625f;
  SampleBuffer& out = outputs[0];
  out.setControlStep(static_cast<float>(kStep));
  for (std::int32_t k = 0; k < out.frames; ++k) {
    out.data[0][k] = static_cast<float>(envelope.current);
    envelope.advanceBy(out.step);
  }
  // The level at the end of the block, which the next block starts from.
  out.endValue = static_cast<float>(envelope.current);
}

}  // namespace vellamorn
