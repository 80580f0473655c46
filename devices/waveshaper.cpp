#include "devices/waveshaper.h"

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <initializer_list>

#include "core/numeric.h"
#include "dsp/fast_math.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"

namespace vellamorn {

namespace {

// 0.08 pi transition, -80 dB stop band: the half-band design every
// oversampling device shares (six all-pass sections).
constexpr double kTransition = 0.25132741228718347;
constexpr double kStopbandDb = -80.0;
constexpr std::int32_t kOversampling = 4;

}  // namespace

Waveshaper::Waveshaper(const DeviceSetup& setup) : Device(setup) {
  doubleRate_.init(2, 2 * SampleBuffer::kBlockFrames);
  quadRate_.init(2, kOversampling * SampleBuffer::kBlockFrames);
  for (HalfBand* h : {&up1_, &up2_, &down1_, &down2_}) h->design(kTransition, kStopbandDb);
}

void Waveshaper::setParam(std::int32_t index, float value) {
  switch (index) {
    case kShape:
      shape_ = wholePart(value);
      resetRamps_ = true;
      break;
    case kDriveDb:
      driveDb_ = value;
      break;
    case kOutputDb:
      outputDb_ = value;
      break;
    case kAmount:
      amount_ = value * 0.5f + 0.5f;
      break;
    default:
      break;
  }
}

bool Waveshaper::isSounding(bool releasing) {
  return soundingFromFirstInput(releasing);
}

float Waveshaper::shapeSample(std::int32_t shape, float x, float k) {
  switch (shape) {
    case 0: {
      // Odd rational saturator: slope 1/12 at 0, y(1) = 1/3, towards +-1.
      const float a = std::fabs(x);
      const float p = a * (a * (a + 3.0f) + 6.0f) + 2.0f;
      return x * p / (a * p + 24.0f);
    }
    case 1:
      // y(+-1) = +-1 for every k; k = -1 is the identity, k near 0 a slope
      // of -1/k at 0. The denominators stay positive for k in [-1, 0).
      if (x >= 0.0f) return x / (x + k * (x - 1.0f));
      return x / (k * (-x - 1.0f) - x);
    default:
      return clamp(x, -1.0f, 1.0f);
  }
}

void Waveshaper::shapeFour(std::int32_t shape, const float* x, const float* k, float* out) {
#if defined(__SSE2__)
  const __m128 v = _mm_loadu_ps(x);
  const __m128 one = _mm_set1_ps(1.0f);
  __m128 y;
  switch (shape) {
    case 0: {
      const __m128 a = _mm_andnot_ps(_mm_set1_ps(-0.0f), v);
      const __m128 p = _mm_add_ps(
          _mm_mul_ps(a, _mm_add_ps(_mm_mul_ps(a, _mm_add_ps(a, _mm_set1_ps(3.0f))), _mm_set1_ps(6.0f))),
          _mm_set1_ps(2.0f));
      y = _mm_div_ps(_mm_mul_ps(v, p), _mm_add_ps(_mm_mul_ps(a, p), _mm_set1_ps(24.0f)));
      break;
    }
    case 1: {
      // Both branches in every lane, each lane keeping its own; the other
      // quotient may divide by zero, harmlessly.
      const __m128 c = _mm_loadu_ps(k);
      const __m128 up = _mm_div_ps(v, _mm_add_ps(v, _mm_mul_ps(c, _mm_sub_ps(v, one))));
      const __m128 minus = _mm_xor_ps(v, _mm_set1_ps(-0.0f));
      const __m128 down = _mm_div_ps(v, _mm_sub_ps(_mm_mul_ps(c, _mm_sub_ps(minus, one)), v));
      const __m128 nonNegative = _mm_cmpge_ps(v, _mm_setzero_ps());
      y = _mm_or_ps(_mm_and_ps(nonNegative, up), _mm_andnot_ps(nonNegative, down));
      break;
    }
    default: {
      // clamp: below -1 gives -1, above 1 gives 1, anything else (NaN too)
      // itself.
      const __m128 minusOne = _mm_set1_ps(-1.0f);
      const __m128 low = _mm_cmplt_ps(v, minusOne);
      const __m128 high = _mm_cmpgt_ps(v, one);
      y = _mm_or_ps(_mm_and_ps(low, minusOne), _mm_andnot_ps(low, v));
      y = _mm_or_ps(_mm_and_ps(high, one), _mm_andnot_ps(high, y));
      break;
    }
  }
  _mm_storeu_ps(out, y);
#else
  for (int i = 0; i < 4; ++i) out[i] = shapeSample(shape, x[i], k[i]);
#endif
}

float Waveshaper::driveAt(std::int32_t frame) const { return dbToGain(driveDb_ + modSum(group(0), frame)); }

float Waveshaper::outGainAt(std::int32_t frame) const {
  return dbToGain(outputDb_ + modSum(group(1), frame));
}

float Waveshaper::curveAt(std::int32_t frame) const {
  // Curvature from kAmount and its modulation: l in [0.5, 0.999] maps to
  // k = 1 - 1/l in [-1, -0.001].
  const float l = static_cast<float>(clamp(0.5 * modSum(group(2), frame) + amount_, 0.5, 0.999));
  return 1.0f - 1.0f / l;
}

void Waveshaper::countNoiseDraws(NoiseDraws& draws) const {
  // Both upsampling stages add noise to what they take in.
  if (isUpstream(0)) {
    draws.addDenormalNoiseOf(inputBuffer(0));
    draws.addDenormalNoiseOf(doubleRate_);
  }
}

void Waveshaper::render(const BlockContext& context) {
  const bool c = isUpstream(0);
  if (c != connected_) {
    resetRamps_ = true;
    connected_ = c;
  }
  const ControlResolution res = deviceResolution(*this);
  if (connected_) {
    HalfBand::upsampleTwice(up1_, up2_, inputBuffer(0), doubleRate_, quadRate_, context.noise->denormal);
    if (resetRamps_) {
      drive_.start(driveAt(0));
      outGain_.start(outGainAt(0));
      curve_.start(curveAt(0));
    }
    const std::int32_t quadStep = kOversampling * res.step;
    std::int32_t j = 0;
    for (std::int32_t s = 0; s < res.points; ++s) {
      const std::int32_t end = (s + 1) * res.step;
      drive_.setTowards(driveAt(end), quadStep);
      outGain_.setTowards(outGainAt(end), quadStep);
      curve_.setTowards(curveAt(end), quadStep);
      // The ramps' values frame by frame first (the same running sums as
      // before), then the shaping four frames at a time per side; quadStep
      // is a multiple of four.
      float drive[kOversampling * SampleBuffer::kBlockFrames];
      float gain[kOversampling * SampleBuffer::kBlockFrames];
      float curve[kOversampling * SampleBuffer::kBlockFrames];
      for (std::int32_t n = 0; n < quadStep; ++n) {
        drive[n] = drive_.current;
        gain[n] = outGain_.current;
        curve[n] = curve_.current;
        drive_.advance();
        outGain_.advance();
        curve_.advance();
      }
      for (int ch = 0; ch < 2; ++ch) {
        float* v = quadRate_.data[ch] + j;
        for (std::int32_t n = 0; n < quadStep; n += 4) {
          float driven[4];
          float shaped[4];
          for (int i = 0; i < 4; ++i) driven[i] = drive[n + i] * v[n + i];
          shapeFour(shape_, driven, curve + n, shaped);
          for (int i = 0; i < 4; ++i) v[n + i] = shaped[i] * gain[n + i];
        }
      }
      j += quadStep;
    }
    HalfBand::downsampleTwice(down1_, down2_, quadRate_, doubleRate_, output(0));
  } else {
    output(0).clear();
  }
  resetRamps_ = false;
}

void Waveshaper::state(StateArchive& archive) {
  Device::state(archive);
  archive.value(shape_);
  archive.value(driveDb_);
  archive.value(outputDb_);
  archive.value(amount_);
  archive.value(connected_);
  archive.value(drive_);
  archive.value(outGain_);
  archive.value(curve_);
  archive.value(resetRamps_);
  // The oversampled buffers hold nothing from one block to the next.
  archive.value(up1_);
  archive.value(up2_);
  archive.value(down1_);
  archive.value(down2_);
}

}  // namespace vellamorn
