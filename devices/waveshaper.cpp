#include "devices/waveshaper.h"

#include <cmath>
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

void Waveshaper::render(const BlockContext& context) {
  const bool c = isUpstream(0);
  if (c != connected_) {
    resetRamps_ = true;
    connected_ = c;
  }
  const ControlResolution res = deviceResolution(*this);
  if (connected_) {
    up1_.upsample(inputBuffer(0), doubleRate_, context.noise->denormal);
    up2_.upsample(doubleRate_, quadRate_, context.noise->denormal);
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
      for (std::int32_t n = 0; n < quadStep; ++n, ++j) {
        for (int ch = 0; ch < 2; ++ch) {
          float& v = quadRate_.data[ch][j];
          v = shapeSample(shape_, drive_.current * v, curve_.current) * outGain_.current;
        }
        drive_.advance();
        outGain_.advance();
        curve_.advance();
      }
    }
    down1_.downsample(quadRate_, doubleRate_);
    down2_.downsample(doubleRate_, output(0));
  } else {
    output(0).clear();
  }
  resetRamps_ = false;
}

}  // namespace vellamorn
