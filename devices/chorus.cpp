#include "devices/chorus.h"

#include <cmath>

#include "core/numeric.h"
#include "dsp/fast_math.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
// Every tap stays between 10 and 190 ms: never closer than 441 samples to
// the frame being written, and with one block more it still fits the 0.2 s
// line.
constexpr float kShortestDelay = 0.01f;
constexpr float kLongestDelay = 0.19f;
// Spacing of the drift generators' seeds; -20 dB smoothing makes the per-block
// drift wander slowly.
constexpr std::int32_t kDriftSeedStep = 288;
constexpr float kDriftSmoothingDb = -20.0f;

}  // namespace

Chorus::Chorus(const DeviceSetup& setup)
    : Device(setup) {
  for (std::int32_t k = 0; k < kMaxTaps; ++k) driftNoise[k].init(k * kDriftSeedStep, kDriftSmoothingDb);
  lfo.init(2, SampleBuffer::kBlockFrames);
  lfo.endValue = 0.0f;
}

void Chorus::setParam(std::int32_t index, float value) {
  switch (index) {
    case kTapCount: {
      // The data model holds four taps a side.
      const std::int32_t n = wholePart(value);
      tapCount = n < 0 ? 0 : (n > kMaxTaps ? kMaxTaps : n);
      reset = true;
      break;
    }
    case kBaseDelay:
      baseDelay = value;
      break;
    case kDepth:
      depth = value;
      break;
    case kRate:
      rate = value;
      break;
    case kSpread:
      spread = value;
      break;
    case kStereoOffset:
      stereoOffset = value;
      break;
    case kDrift:
      drift = value;
      break;
    case kDryLevel:
      dryLevel = value;
      break;
    case kWetLevel:
      wetLevel = value;
      break;
    default:
      break;
  }
}

void Chorus::noteOn(std::int32_t /*note*/, std::int32_t /*velocity*/) {
  reset = true;
  lfo.endValue = 0.0f;
}

void Chorus::setSampleRate(float newRate) {
  Device::setSampleRate(newRate);
  delaySize = static_cast<std::int32_t>(nextPow2(static_cast<std::uint32_t>(std::ceil(newRate * 0.2))));
  delayMask = delaySize - 1;
  // init returns the line of an earlier sizing before it allocates.
  delayLine.init(2, delaySize);
  // The taps count from the write position, so both start over.
  writePos = 0;
  reset = true;
}

bool Chorus::isSounding(bool releasing) {
  return soundingFromFirstInput(releasing);
}

void Chorus::compute(std::int32_t a, bool direct, std::int32_t steps) {
  const float base = baseDelay + modSum(group(0), a);
  const float dep = depth + modSum(group(1), a);
  const float spr = spread + modSum(group(3), a);
  const float st = stereoOffset + modSum(group(4), a);
  const float dr = drift + modSum(group(5), a);
  const float dryGain = dbToGain(dryLevel + modSum(group(6), a));
  const float wetGain = dbToGain(wetLevel + modSum(group(7), a));
  const float phi = lfo.valueAt(a);
  // Phase distance between neighbouring taps, radians (no taps, no spacing).
  const double spacing = tapCount > 0 ? kPi * (2.0f * spr) / tapCount : 0.0;
  for (std::int32_t c = 0; c < 2; ++c) {
    const float sigma = c == 0 ? -1.0f : 1.0f;
    for (std::int32_t v = 0; v < tapCount; ++v) {
      // The block's drift value, reached linearly across the block.
      const float noise =
          driftPrevious[v] + static_cast<float>(a) * (driftCurrent[v] - driftPrevious[v]) / 256.0f;
      const double swing = std::sin((v + st * sigma) * spacing + phi) + 10.0f * dr * noise;
      float delay = clamp(static_cast<float>(swing * dep + base), kShortestDelay, kLongestDelay);
      if (std::isnan(delay)) delay = kShortestDelay;  // clamp lets NaN through; the taps need a place
      const float position = static_cast<float>(writePos + a) - delay * sampleRate();
      Ramp& tap = taps[c][v];
      if (direct) {
        tap.current = position;
      } else {
        tap.setTowards(position, steps);
      }
    }
  }
  if (direct) {
    wet.start(wetGain);
    dry.start(dryGain);
  } else {
    wet.setTowards(wetGain, steps);
    dry.setTowards(dryGain, steps);
  }
}

void Chorus::render(const BlockContext& /*context*/) {
  SampleBuffer& out = output(0);
  if (!isUpstream(0)) {
    out.clear();
    return;
  }
  const SampleBuffer& in = inputBuffer(0);
  const ControlResolution res = deviceResolution(*this);

  // The drift generators advance once per block.
  for (std::int32_t k = 0; k < kMaxTaps; ++k) {
    driftPrevious[k] = driftCurrent[k];
    driftCurrent[k] = driftNoise[k].next();
  }

  // The LFO phase at each control point, its rate modulated by the mean of
  // group 2 over the segment.
  lfo.setControlStep(static_cast<float>(res.step));
  float phi = lfo.endValue;
  if (phi > kTwoPi) phi = static_cast<float>(phi - kTwoPi);
  if (phi < 0.0f) phi = static_cast<float>(phi + kTwoPi);
  for (std::int32_t s = 0; s < res.points; ++s) {
    lfo.data[0][s] = phi;
    const float m = (modSum(group(2), s * res.step) + modSum(group(2), (s + 1) * res.step)) / 2.0f;
    phi = static_cast<float>(phi + res.step * kTwoPi * (rate + m) / sampleRate());
    // A rate far beyond what a chorus sweeps would leave the phase where
    // single subtractions never bring it back.
    phi = wrapFarPhase(phi);
  }
  lfo.endValue = phi;

  // delaySize is a multiple of 256, so a block never straddles the line's end.
  for (int c = 0; c < 2; ++c) {
    for (std::int32_t k = 0; k < SampleBuffer::kBlockFrames; ++k) delayLine.data[c][writePos + k] = in.data[c][k];
  }

  // Both sides in one pass: the gain ramps are the same for both, each side
  // runs its own taps, and the two sums per frame do not wait for each other.
  if (reset) compute(0, true, res.step);
  const float* lineLeft = delayLine.data[0];
  const float* lineRight = delayLine.data[1];
  float* outLeft = out.data[0];
  float* outRight = out.data[1];
  std::int32_t pos = 0;
  for (std::int32_t s = 0; s < res.points; ++s) {
    const std::int32_t end = pos + res.step;
    compute(end, false, res.step);
    for (std::int32_t i = pos; i < end; ++i) {
      float sumLeft = dry.current * lineLeft[writePos + i];
      float sumRight = dry.current * lineRight[writePos + i];
      dry.advance();
      for (std::int32_t v = 0; v < tapCount; ++v) {
        sumLeft = sumLeft + tapRead(taps[0][v], lineLeft) * wet.current;
        sumRight = sumRight + tapRead(taps[1][v], lineRight) * wet.current;
      }
      wet.advance();
      outLeft[i] = sumLeft;
      outRight[i] = sumRight;
    }
    pos = end;
  }

  writePos += SampleBuffer::kBlockFrames;
  if (writePos >= delaySize) {
    // Keep the taps in the write position's frame of reference.
    writePos -= delaySize;
    for (auto& side : taps) {
      for (std::int32_t v = 0; v < tapCount; ++v) side[v].current -= static_cast<float>(delaySize);
    }
  }
  reset = false;
}

void Chorus::state(StateArchive& archive) {
  Device::state(archive);
  archive.value(tapCount);
  archive.value(baseDelay);
  archive.value(depth);
  archive.value(rate);
  archive.value(spread);
  archive.value(stereoOffset);
  archive.value(drift);
  archive.value(dryLevel);
  archive.value(wetLevel);
  archive.value(wet);
  archive.value(dry);
  archive.value(taps);
  archive.buffer(delayLine);
  // The LFO's last phase is where the next block's starts.
  archive.buffer(lfo, SampleBuffer::kBlockFrames);
  archive.value(writePos);
  archive.value(reset);
  archive.value(driftNoise);
  archive.value(driftPrevious);
  archive.value(driftCurrent);
}

}  // namespace vellamorn
