// Decibel conversion and clamping as the devices of this layer use them. The
// DSP toolkit owns the program-wide versions; these follow the same rules and
// fold into it.
#pragma once

#include <cmath>

namespace vellamorn {

// 10^(dB / 20), worked out in double precision and returned as float.
inline float dbToGain(float db) { return static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0)); }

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
