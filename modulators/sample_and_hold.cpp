#include "modulators/sample_and_hold.h"

#include "dsp/random.h"
#include "modulators/song_phase.h"

namespace vellamorn {

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

SampleAndHold::SampleAndHold(const DeviceSetup& setup) : Device(setup), inVoice(setup.inVoice) {
  randomState = kSeed;
  sampleNow = true;
}

void SampleAndHold::setParam(std::int32_t index, float value) {
  switch (index) {
    case kDivision:
      division = static_cast<std::int32_t>(value);
      break;
    case kRateHz:
      rateHz = value;
      break;
    case kAmplitude:
      amplitude = value;
      break;
    default:
      break;
  }
}

void SampleAndHold::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) {
  phase = 0.0f;
  sampleNow = true;
  outputs[0].clear();
}

void SampleAndHold::takeSample() {
  // A connected modulator (whatever its slot) gives its value at the start
  // of this block.
  if (inputs[0].source) {
    heldValue = inputs[0].source->outputs[0].valueAt(0);
  } else {
    heldValue = drawBipolar(randomState);
  }
}

void SampleAndHold::render(const BlockContext& context) {
  const float f = modulatorFrequency(context.beatsPerSecond, division, rateHz);
  if (!inVoice) {
    const float previous = phase;
    phase = songPhase(context, division, rateHz);
    if (phase < previous) sampleNow = true;  // a cycle boundary has passed
  }
  controlRate = f * 16.0f;
  if (sampleNow) {
    takeSample();
    sampleNow = false;
  }
  SampleBuffer& out = outputs[0];
  out.setControlStep(256.0f);
  out.data[0][0] = heldValue * amplitude;
  if (inVoice) {
    phase = static_cast<float>(phase + f * (256.0 * kTwoPi / sampleRate));
    if (phase > kTwoPi) {
      phase = static_cast<float>(phase - kTwoPi);
      takeSample();
    }
  }
  out.endValue = heldValue * amplitude;
}

}  // namespace vellamorn
