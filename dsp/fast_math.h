// Small numeric helpers used per sample or per parameter change by the
// devices: a cheap sine, the decibel-to-gain conversion, clamping and rounding
// up to a power of two.
#pragma once

#include <cmath>
#include <cstdint>

namespace vellamorn {

// Sine of a phase in radians, for phases within (-3*pi, 3*pi): one wrap into
// (-pi, pi], a parabola through the sine's zeros and peaks, then a weighted
// correction towards the true curve. Worst error about 0.00109.
inline float fastSin(float phase) {
  double p = phase;
  if (p < -3.14159265) {
    p = p + 6.28318531;
  } else if (p > 3.14159265) {
    p = p - 6.28318531;
  }
  const double a = static_cast<float>(p);
  const double y = static_cast<float>(1.27323954 * a - 0.405284735 * a * std::fabs(a));
  return static_cast<float>(y + 0.225 * (y * std::fabs(y) - y));
}

// A phase brought into (-2*pi, 2*pi) in one step, for phases so far out that
// subtracting 2*pi no longer changes a float; infinity and NaN restart the
// cycle at 0.
inline double foldCycles(double phase) {
  constexpr double kTwoPi = 6.283185307179586;
  return std::isfinite(phase) ? std::fmod(phase, kTwoPi) : 0.0;
}

// A phase beyond 1024 cycles either way (a huge phase offset or rate) folded
// by foldCycles; nearer phases come back unchanged, for the usual
// subtraction loops.
inline float wrapFarPhase(float x) {
  constexpr float kFarPhase = static_cast<float>(1024.0 * 6.283185307179586);
  if (!(x > -kFarPhase && x < kFarPhase)) x = static_cast<float>(foldCycles(x));
  return x;
}

// 10^(db / 20): a level in decibels as a linear gain.
inline float dbToGain(float db) {
  return static_cast<float>(std::pow(10.0, static_cast<double>(db) / 20.0));
}

// The lower bound is tested first, so lo wins when lo > hi; NaN passes through.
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

// The smallest power of two not below n; 0 stays 0.
inline std::uint32_t nextPow2(std::uint32_t n) {
  n = n - 1;
  n |= n >> 1;
  n |= n >> 2;
  n |= n >> 4;
  n |= n >> 8;
  n |= n >> 16;
  return n + 1;
}

}  // namespace vellamorn
