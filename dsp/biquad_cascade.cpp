#include "dsp/biquad_cascade.h"

#include <cmath>
#include <utility>

#include "core/memory.h"

namespace vellamorn {

namespace {
// Far above any state a filtered signal reaches (120 dB over full scale, so
// a +60 dB resonance on a loud bus stays well below it), yet reached within a
// few cycles by a section that has run away.
constexpr double kRunawayLimit = 1.0e6;
}  // namespace

void BiquadCascade::release() {
  freeBlock(scratchA);
  freeBlock(scratchB);
  scratchA = nullptr;
  scratchB = nullptr;
}

void BiquadCascade::init() {
  release();
  for (BiquadSection& s : current) s = BiquadSection{};
  for (BiquadSection& s : target) s = BiquadSection{};
  count = 0;
  scratchA = static_cast<float*>(allocZeroed(sizeof(float) * kMaxFrames));
  scratchB = static_cast<float*>(allocZeroed(sizeof(float) * kMaxFrames));
}

void BiquadCascade::clearState() {
  for (BiquadSection& s : current) {
    s.s1 = 0.0;
    s.s2 = 0.0;
  }
}

void BiquadCascade::process(const float* in, float* out, std::int32_t frames) {
  for (std::int32_t j = 0; j < count; ++j) {
    const float* x = (j == 0) ? in : scratchA;
    float* y = (j == count - 1) ? out : scratchB;
    BiquadSection& sec = current[j];
    const BiquadSection& goal = target[j];
    const double n = frames;
    const double db0 = (goal.b0 - sec.b0) / n;
    const double db1 = (goal.b1 - sec.b1) / n;
    const double db2 = (goal.b2 - sec.b2) / n;
    const double da1 = (goal.a1 - sec.a1) / n;
    const double da2 = (goal.a2 - sec.a2) / n;
    // Locals keep the recursion in registers.
    double b0 = sec.b0, b1 = sec.b1, b2 = sec.b2, a1 = sec.a1, a2 = sec.a2;
    double s1 = sec.s1, s2 = sec.s2;
    for (std::int32_t i = 0; i < frames; ++i) {
      const double v = x[i];
      const double r = s1 + b0 * v;
      s1 = s2 + b1 * v - a1 * r;
      s2 = b2 * v - a2 * r;
      y[i] = static_cast<float>(r);
      b0 += db0;
      b1 += db1;
      b2 += db2;
      a1 += da1;
      a2 += da2;
    }
    sec.b0 = b0;
    sec.b1 = b1;
    sec.b2 = b2;
    sec.a1 = a1;
    sec.a2 = a2;
    // Coefficients swept faster than the recursion can follow (a cutoff
    // modulated at audio rate) can make a section grow without bound, though
    // each design on the way is stable. Such a stretch is silenced and the
    // section starts again from rest, instead of passing on a blast or NaN.
    if (!(std::fabs(s1) < kRunawayLimit && std::fabs(s2) < kRunawayLimit)) {
      s1 = 0.0;
      s2 = 0.0;
      for (std::int32_t i = 0; i < frames; ++i) y[i] = 0.0f;
    }
    sec.s1 = s1;
    sec.s2 = s2;
    if (j != count - 1) std::swap(scratchA, scratchB);
  }
}

}  // namespace vellamorn
