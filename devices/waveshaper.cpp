#include "devices/waveshaper.h"

#include <cmath>
#include <initializer_list>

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

Waveshaper::Waveshaper(const DeviceSetup& setup)
    : Device(setup) {
  for (HalfBand* h : {&up1, &up2, &down1, &down2}) h->reset();
  resetRamps = true;
  connected = false;
  doubleRate.init(2, 2 * SampleBuffer::kBlockFrames);
  quadRate.init(2, 4 * SampleBuffer::kBlockFrames);
  for (HalfBand* h : {&up1, &up2, &down1, &down2}) h->design(kTransition, kStopbandDb);
}

void Waveshaper::setParam(std::int32_t index, float value) {
  switch (index) {
    case kShape:
      shape = static_cast<std::int32_t>(value);
      resetRamps = true;
      break;
    case kDriveDb:
      driveDb = value;
      break;
    case kOutputDb:
      outputDb = value;
      break;
    case kAmount:
      amount = value * 0.5f + 0.5f;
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

float Waveshaper::driveAt(std::int32_t frame) const { return dbToGain(driveDb + modSum(*modGroups[0], frame)); }

float Waveshaper::outGainAt(std::int32_t frame) const {
  return dbToGain(outputDb + modSum(*modGroups[1], frame));
}

float Waveshaper::curveAt(std::int32_t frame) const {
  // Curvature from kAmount and its modulation: l in [0.5, 0.999] maps to
  // k = 1 - 1/l in [-1, -0.001].
  const float l = static_cast<float>(clamp(0.5 * modSum(*modGroups[2], frame) + amount, 0.5, 0.999));
  return 1.0f - 1.0f / l;
}

void Waveshaper::render(const BlockContext& context) {
  const bool c = isUpstream(0);
  if (c != connected) {
    resetRamps = true;
    connected = c;
  }
  const ControlResolution res = deviceResolution(*this);
  if (connected) {
    up1.upsample(inputBuffer(0), doubleRate, context.noise->denormal);
    up2.upsample(doubleRate, quadRate, context.noise->denormal);
    if (resetRamps) {
      drive.start(driveAt(0));
      outGain.start(outGainAt(0));
      curve.start(curveAt(0));
    }
    const std::int32_t quadStep = kOversampling * res.step;
    std::int32_t j = 0;
    for (std::int32_t s = 0; s < res.points; ++s) {
      const std::int32_t end = (s + 1) * res.step;
      drive.setTowards(driveAt(end), quadStep);
      outGain.setTowards(outGainAt(end), quadStep);
      curve.setTowards(curveAt(end), quadStep);
      for (std::int32_t n = 0; n < quadStep; ++n, ++j) {
        for (int ch = 0; ch < 2; ++ch) {
          float& v = quadRate.data[ch][j];
          v = shapeSample(shape, drive.current * v, curve.current) * outGain.current;
        }
        drive.advance();
        outGain.advance();
        curve.advance();
      }
    }
    down1.downsample(quadRate, doubleRate);
    down2.downsample(doubleRate, outputs[0]);
  } else {
    outputs[0].clear();
  }
  resetRamps = false;
}

}  // namespace vellamorn
