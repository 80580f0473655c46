// Small numeric helpers shared across the engine.
#pragma once

#include <cmath>
#include <cstdint>

namespace vellamorn {

// Base-2 logarithm of a double, as ln x / ln 2.
inline double log2d(double x) { return std::log(x) / std::log(2.0); }

// floor(x + 0.5).
inline double roundHalfUp(double x) { return std::floor(x + 0.5); }

// A parameter's whole part, as static_cast<int> takes it (toward zero), for
// values a setting can hold; beyond +-2^30 it stops there and NaN gives 0,
// where the plain cast would be undefined.
inline std::int32_t wholePart(float x) {
  constexpr float kLimit = 1073741824.0f;
  if (!(x > -kLimit)) return x < 0.0f ? -1073741824 : 0;
  if (x >= kLimit) return 1073741824;
  return static_cast<std::int32_t>(x);
}

// The generators' linear congruential step (modulo 2^32).
inline constexpr std::uint32_t lcgStep(std::uint32_t state) { return state * 1234567u + 890123u; }

// lcgStep applied n times is state * multiplier + increment (mod 2^32) for
// one pair, found by composing the step with itself in log2(n) squarings: a
// generator can be moved far along its sequence at once.
struct LcgJump {
  std::uint32_t multiplier = 1u;
  std::uint32_t increment = 0u;
  constexpr std::uint32_t operator()(std::uint32_t state) const { return state * multiplier + increment; }
};
constexpr LcgJump lcgJump(std::uint64_t steps) {
  LcgJump result;
  LcgJump power{1234567u, 890123u};
  for (; steps != 0; steps >>= 1) {
    if (steps & 1u) result = {result.multiplier * power.multiplier, result.increment * power.multiplier + power.increment};
    power = {power.multiplier * power.multiplier, power.increment * power.multiplier + power.increment};
  }
  return result;
}
static_assert(lcgJump(1)(7u) == lcgStep(7u) && lcgJump(3)(7u) == lcgStep(lcgStep(lcgStep(7u))));

}  // namespace vellamorn
