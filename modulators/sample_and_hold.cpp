/*
 * Sample-and-hold modulator: render decides when a new value is due, takeSample takes it from
 * input 0's modulator or draws it from the random state, and each block publishes the held value
 * scaled by amplitude. In a voice, noteOn resets the phase and render advances it block by block.
 * At channel level, render recomputes the phase from the song position instead. state archives
 * every field that carries over between blocks.
 */
#include "modulators/sample_and_hold.h"

#include <limits>

#include "core/numeric.h"
#include "dsp/fast_math.h"
#include "dsp/random.h"
#include "modulators/song_phase.h"

namespace vellamorn {

namespace {
constexpr double kTwoPi = 6.283185307179586;
}

SampleAndHold::SampleAndHold(const DeviceSetup& setup) : Device(setup), inVoice_(setup.inVoice) {}

void SampleAndHold::setParam(std::int32_t index, float value) {
  switch (index) {
    case kDivision:
      // Only the whole part of the incoming value is kept as the division.
      division_ = wholePart(value);
      break;
    case kRateHz:
      rateHz_ = value;
      break;
    case kAmplitude:
      amplitude_ = value;
      break;
    default:
      break;
  }
}

void SampleAndHold::foreseeParam(std::int32_t index, float value) {
  if (index == kAmplitude) amplitudeReach_.foresee(value);
}

float SampleAndHold::outputReach() const {
  // Held values then come from another modulator, so no bound can be given.
  if (input(0).source) return std::numeric_limits<float>::infinity();
  return amplitudeReach_.reach(amplitude_);
}

void SampleAndHold::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) {
  phase_ = 0.0f;
  sampleNow_ = true;
  output(0).clear();
}

void SampleAndHold::takeSample() {
  // A connected modulator (whatever its slot) gives its value at the start
  // of this block.
  if (input(0).source) {
    heldValue_ = input(0).source->output(0).valueAt(0);
  } else {
    heldValue_ = drawBipolar(randomState_);
  }
}

void SampleAndHold::render(const BlockContext& context) {
  const float f = modulatorFrequency(context.beatsPerSecond, division_, rateHz_);
  if (!inVoice_) {
    const float previous = phase_;
    phase_ = songPhase(context, division_, rateHz_);
    // The phase is recomputed from song time each block, so a drop means it wrapped past 2*pi.
    if (phase_ < previous) sampleNow_ = true;  // a cycle boundary has passed
  }
  setControlRate(f * 16.0f);
  if (sampleNow_) {
    takeSample();
    sampleNow_ = false;
  }
  SampleBuffer& out = output(0);
  out.setControlStep(256.0f);
  out.data[0][0] = heldValue_ * amplitude_;
  if (inVoice_) {
    // One block is 256 samples: at f = 1 Hz and 44100 Hz the phase gains about 0.0365 rad per
    // block, so a new value comes roughly every 172 blocks.
    phase_ = static_cast<float>(phase_ + f * (256.0 * kTwoPi / sampleRate()));
    if (phase_ > kTwoPi) {
      phase_ = static_cast<float>(phase_ - kTwoPi);
      takeSample();
    }
    phase_ = wrapFarPhase(phase_);
  }
  // The end value matches the first point, so the level stays flat across the block unless a new
  // value was just taken.
  out.endValue = heldValue_ * amplitude_;
}

void SampleAndHold::state(StateArchive& archive) {
  Device::state(archive);
  archive.value(division_);
  archive.value(rateHz_);
  archive.value(amplitude_);
  archive.value(phase_);
  archive.value(randomState_);
  archive.value(heldValue_);
  archive.value(sampleNow_);
}

}  // namespace vellamorn
