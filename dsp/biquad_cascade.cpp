#include "dsp/biquad_cascade.h"

#include <utility>

#include "core/memory.h"

namespace vellamorn {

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
    sec.s1 = s1;
    sec.s2 = s2;
    if (j != count - 1) std::swap(scratchA, scratchB);
  }
}

}  // namespace vellamorn
