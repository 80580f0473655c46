// The two generators that run through a whole render in call order: the
// denormal noise that recursive devices add to their inputs, and the phase
// jitter of the oscillators' sines. The synthesizer owns one pair and hands
// it to every block; a test starts from a fresh pair.
#pragma once

#include <cstdint>

namespace vellamorn {

// Seed of the denormal-noise generator (hexadecimal BCE289).
inline constexpr std::uint32_t kDenormalNoiseSeed = 12378761;
// Seed of the phase-jitter generator.
inline constexpr std::uint32_t kPhaseNoiseSeed = 0xCE2A1CCAu;

struct NoiseStreams {
  // Advanced by every SampleBuffer::addDenormalNoise call, in call order.
  std::uint32_t denormal = kDenormalNoiseSeed;
  // Advanced once per frame by every oscillator rendering its jittered sine,
  // in render order, so the jitter of all voices comes from one sequence.
  std::uint32_t phase = kPhaseNoiseSeed;
};

}  // namespace vellamorn
