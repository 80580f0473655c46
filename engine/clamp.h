// Clamping as the engine and its level devices use it. The DSP toolkit owns
// this helper (dsp/fast_math.h); until the toolkit is part of the build this
// header supplies the same definitions, and once it is, it only forwards.
#pragma once

#if __has_include("dsp/fast_math.h")
#include "dsp/fast_math.h"
#else

namespace vellamorn {

// lo if lo > v, otherwise hi if v > hi, otherwise v: the lower bound is tested
// first and a NaN passes through.
inline float clamp(float v, float lo, float hi) {
  if (lo > v) return lo;
  if (v > hi) return hi;
  return v;
}

inline double clamp(double v, double lo, double hi) {
  if (lo > v) return lo;
  if (v > hi) return hi;
  return v;
}

}  // namespace vellamorn

#endif
