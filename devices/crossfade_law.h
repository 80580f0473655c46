// The crossfade law shared by the panner and the crossfader: a parabola from
// 0 at position 0 to 1 at position 1 whose value at the centre is a chosen
// level Lc (law n: 0, -1.5, -3, -4.5 or -6 dB).
#pragma once

#include <cmath>
#include <cstdint>

#include "dsp/fast_math.h"

namespace vellamorn {

// Lc = -1.5 dB per law number. Laws outside 0-4 have no defined shape and
// take the nearest defined one.
inline double crossfadeCentreGain(std::int32_t lawIndex) {
  const std::int32_t n = lawIndex < 0 ? 0 : (lawIndex > 4 ? 4 : lawIndex);
  return std::pow(10.0, (-1.5 * n) / 20.0);
}

// 2 - 4 x 10^(Lc/20): -2.0 for law 0 down to about -0.0047 for law 4.
inline float crossfadeLawShape(std::int32_t lawIndex) {
  return static_cast<float>(2.0 - 4.0 * crossfadeCentreGain(lawIndex));
}

// The law at position x, clamped to [0, 1]; a shape of 0 (no law chosen yet)
// is the straight line.
inline float crossfadeLaw(float shape, float x) {
  const float c = clamp(x, 0.0f, 1.0f);
  return clamp(shape * c * c + (1.0f - shape) * c, 0.0f, 1.0f);
}

}  // namespace vellamorn
