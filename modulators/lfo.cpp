/*
 * Produces the LFO's control points for each block. render chooses a control rate, then calls
 * valueAt once per step while it advances the phase, which the frequency input can bend. valueAt
 * mixes the amplitude and phase inputs, read from their sources' published output, into the set
 * parameters, and shape turns the wrapped phase into a 0-1 waveform. At channel level render first
 * resets the phase from the song position; in a voice the phase runs on across blocks until noteOn
 * restarts it.
 */
#include "modulators/lfo.h"

#include <cmath>
#include <limits>

#include "core/numeric.h"
#include "dsp/fast_math.h"
#include "modulators/song_phase.h"

namespace vellamorn {

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr float kTwoPiF = 6.2831855f;
constexpr float kPiF = 3.14159265f;

}  // namespace

Lfo::Lfo(const DeviceSetup& setup) : Device(setup), followsSong_(!setup.inVoice) {}

void Lfo::setParam(std::int32_t index, float value) {
  switch (index) {
    case kWaveform:
      waveform_ = wholePart(value);
      break;
    case kDivision:
      division_ = wholePart(value);
      break;
    case kRateHz:
      rateHz_ = value;
      break;
    case kAmplitude:
      amplitude_ = value;
      break;
    case kPhaseOffset:
      // Degrees become radians, worked in double: 90 gives about 1.5708.
      phaseOffset_ = static_cast<float>(static_cast<double>(value) / 180.0 * 3.141592653589793);
      break;
    case kFmDepth:
      fmDepth_ = value;
      break;
    case kAmDepth:
      amDepth_ = value;
      break;
    case kPmDepth:
      pmDepth_ = value;
      break;
    default:
      break;
  }
}

void Lfo::foreseeParam(std::int32_t index, float value) {
  if (index == kAmplitude) amplitudeReach_.foresee(value);
}

float Lfo::outputReach() const {
  // A connected amplitude input can scale the output by any value, so no finite bound holds.
  if (input(kAmplitudeInput).source) return std::numeric_limits<float>::infinity();
  return amplitudeReach_.reach(amplitude_);
}

void Lfo::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) {
  phase_ = 0.0f;
  output(0).clear();
}

float Lfo::shape(std::int32_t waveform, float x) {
  switch (waveform) {
    case 0:
      return 0.5f - 0.5f * std::cos(x);
    case 1: {
      const float y = x / kPiF;
      // Rises over the first half-cycle and falls over the second: x = pi/2 gives 0.5, and x =
      // 3pi/2 gives y = 1.5, so 0.5.
      return y > 1.0f ? 2.0f - y : y;
    }
    case 2:
      return x / kTwoPiF;
    case 3:
      return 1.0f - x / kTwoPiF;
    case 4:
      return x < kPiF ? 1.0f : 0.0f;
    case 5:
      return x < kPiF ? 0.0f : 1.0f;
    default:
      return 0.0f;  // unknown waveforms publish silence
  }
}

float Lfo::frequency(float beatsPerSecond) const { return modulatorFrequency(beatsPerSecond, division_, rateHz_); }

float Lfo::valueAt(std::int32_t p) const {
  // Connected means a source is set; a modulator in a higher slot still
  // counts (its previous block is read), and its first output is used.
  float amp = amplitude_;
  if (input(kAmplitudeInput).source) {
    const float am = input(kAmplitudeInput).source->output(0).valueAt(p);
    // Only amDepth's share of the amplitude follows the input: amplitude 0.8, amDepth 0.25 and
    // input 0.5 give 0.6 + 0.1 = 0.7.
    amp = (1.0f - amDepth_) * amplitude_ + am * (amDepth_ * amplitude_);
  }
  float pm = 0.0f;
  if (input(kPhaseInput).source) {
    const float pmIn = input(kPhaseInput).source->output(0).valueAt(p);
    // pmDepth is in cycles: an input of 1 with pmDepth 0.5 shifts the phase by pi.
    pm = static_cast<float>(pmIn * pmDepth_ * kTwoPi);
  }
  // After the wrap, the two loops bring the sum into [0, 2*pi], the range that shape expects.
  float x = wrapFarPhase(phaseOffset_ + phase_ + pm);
  while (x > kTwoPi) x = static_cast<float>(x - kTwoPi);
  while (x < 0.0f) x = static_cast<float>(x + kTwoPi);
  return shape(waveform_, x) * amp;
}

void Lfo::render(const BlockContext& context) {
  const float f = frequency(context.beatsPerSecond);
  if (followsSong_) phase_ = songPhase(context, division_, rateHz_);

  // Sixteen points per cycle, more when a modulating input moves faster.
  setControlRate(f * kPointsPerCycle);
  const Device* fmSource = input(kFrequencyInput).source;
  const Device* pmSource = input(kPhaseInput).source;
  // A modulating source gets four points here for each one of its own: a source at 32 points a
  // second lifts a 16-point rate to 128.
  if (fmSource && 4.0f * fmSource->controlRate() > controlRate()) setControlRate(4.0f * fmSource->controlRate());
  if (pmSource && 4.0f * pmSource->controlRate() > controlRate()) setControlRate(4.0f * pmSource->controlRate());
  // At most a point per frame: LFOs modulating each other's rate in a cycle
  // would otherwise quadruple each other's rate every block until it is
  // infinite.
  if (!(controlRate() <= sampleRate())) setControlRate(sampleRate());

  SampleBuffer& out = output(0);
  // A rate of 0, as with division and rateHz both 0 and no inputs, falls back to a step of 256
  // frames.
  out.setControlStep(controlRate() > 0.0f ? sampleRate() / controlRate() : 256.0f);
  const std::int32_t step = out.step;
  const float phaseStep = static_cast<float>(step * kTwoPi / sampleRate());
  float* points = out.data[0];
  for (std::int32_t k = 0; k < out.frames; ++k) {
    const std::int32_t p = k * step;
    points[k] = valueAt(p);
    if (fmSource) {
      const float fm = fmSource->output(0).valueAt(p);
      // fmDepth adds Hz per unit of input: f = 2 Hz, input 0.5 and depth 4 advance the phase at 4
      // Hz.
      phase_ = phase_ + (fm * fmDepth_ + f) * phaseStep;
    } else {
      phase_ = phase_ + f * phaseStep;
    }
    if (phase_ > kTwoPi) phase_ = static_cast<float>(phase_ - kTwoPi);
    phase_ = wrapFarPhase(phase_);
  }
  // Reads the phase already advanced past the last point, giving the value where the next block
  // starts.
  out.endValue = valueAt(SampleBuffer::kBlockFrames);
}

void Lfo::state(StateArchive& archive) {
  Device::state(archive);
  archive.value(waveform_);
  archive.value(division_);
  archive.value(rateHz_);
  archive.value(amplitude_);
  archive.value(phaseOffset_);
  archive.value(fmDepth_);
  archive.value(amDepth_);
  archive.value(pmDepth_);
  // The running phase is archived as well, so a restored LFO carries on mid-cycle.
  archive.value(phase_);
}

}  // namespace vellamorn
