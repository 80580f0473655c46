// Small numeric helpers shared across the engine.
#pragma once

#include <cmath>
#include <cstdint>

namespace vellamorn {

// Base-2 logarithm of a double, as ln x / ln 2.
inline double log2d(double x) { return std::log(x) / std::log(2.0); }

// floor(x + 0.5).
inline double roundHalfUp(double x) { return std::floor(x + 0.5); }

// The generators' linear congruential step (modulo 2^32).
inline std::uint32_t lcgStep(std::uint32_t state) { return state * 1234567u + 890123u; }

}  // namespace vellamorn
