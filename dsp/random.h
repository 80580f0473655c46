// The draws every noise source of the synthesizer takes from its linear
// congruential generator (lcgStep), kept in one place so that all of them turn
// a state into the same values.
#pragma once

#include <bit>
#include <cstdint>

#include "core/numeric.h"

namespace vellamorn {

// The generator state a source seeded with the small integer `seed` starts
// from, so that sources with different seeds run on different sequences.
inline std::uint32_t randomSeed(std::int32_t seed) {
  return 396013555u - static_cast<std::uint32_t>(seed) * 1232114473u;
}

// The low 23 bits of a state as the mantissa of a float with the sign and
// exponent of 2.0: a value in [2, 4) without any int-to-float conversion.
inline float stateToFloat(std::uint32_t state) {
  return std::bit_cast<float>((state & 0x7FFFFFu) | 0x40000000u);
}

// Advances `state` by one step and returns the new state's value in [2, 4).
inline float drawRaw(std::uint32_t& state) {
  state = lcgStep(state);
  return stateToFloat(state);
}

// One step, as a value in [-1, 1).
inline float drawBipolar(std::uint32_t& state) { return drawRaw(state) - 3.0f; }

// One step, as a value in [0, 1).
inline float drawUnipolar(std::uint32_t& state) {
  return (drawRaw(state) - 3.0f) * 0.5f + 0.5f;
}

}  // namespace vellamorn
