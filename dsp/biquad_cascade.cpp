#include "dsp/biquad_cascade.h"

#include <cstring>
#include <utility>

#include "engine/memory.h"

namespace vellamorn {

void BiquadCascade::init() {
  std::memset(current, 0, sizeof(current));
  std::memset(target, 0, sizeof(target));
  count = 0;
  scratchA = static_cast<float*>(allocZeroed(sizeof(float) * kScratchFrames));
  scratchB = static_cast<float*>(allocZeroed(sizeof(float) * kScratchFrames));
}

void BiquadCascade::clearState() {
  for (BiquadSection& s : current) s.s1 = s.s2 = 0.0;
}

void BiquadCascade::process(const float* in, float* out, std::int32_t frames) {
  const double n = static_cast<double>(frames);
  for (std::int32_t j = 0; j < count; ++j) {
    const bool last = j == count - 1;
    const float* x = j == 0 ? in : scratchA;
    float* y = last ? out : scratchB;
    BiquadSection& sec = current[j];
    const BiquadSection& aim = target[j];
    // Locals keep the recursion in registers; the section is written back.
    double b0 = sec.b0, b1 = sec.b1, b2 = sec.b2, a1 = sec.a1, a2 = sec.a2;
    const double db0 = (aim.b0 - b0) / n, db1 = (aim.b1 - b1) / n, db2 = (aim.b2 - b2) / n,
                 da1 = (aim.a1 - a1) / n, da2 = (aim.a2 - a2) / n;
    double s1 = sec.s1, s2 = sec.s2;
    for (std::int32_t i = 0; i < frames; ++i) {
      const double v = x[i];
      const double w = s1 + b0 * v;
      s1 = s2 + b1 * v - a1 * w;
      s2 = b2 * v - a2 * w;
      y[i] = static_cast<float>(w);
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
    if (!last) std::swap(scratchA, scratchB);
  }
}

}  // namespace vellamorn
