// The two generators that run through a whole render in call order: the
// denormal noise that recursive devices add to their inputs, and the phase
// jitter of the oscillators' sines. The synthesizer owns one pair and hands
// it to every block; a test starts from a fresh pair.
#pragma once

#include <cstdint>

#include "core/numeric.h"
#include "core/sample_buffer.h"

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

// How many values a channel's block takes from each generator. The count is
// fixed before the block by what will render (the busy voices, the devices
// with an input, the oscillators' waveforms), so each channel's place in the
// sequence is known before any channel renders: channels can then render side
// by side, each from the state the channels before it would have left.
struct NoiseDraws {
  std::int64_t denormal = 0;
  std::int64_t phase = 0;

  // What SampleBuffer::addDenormalNoise takes from `buffer`: one value per
  // sample of every channel.
  void addDenormalNoiseOf(const SampleBuffer& buffer) {
    denormal += static_cast<std::int64_t>(buffer.channels) * buffer.frames;
  }
  NoiseDraws& operator+=(const NoiseDraws& other) {
    denormal += other.denormal;
    phase += other.phase;
    return *this;
  }
  bool operator==(const NoiseDraws&) const = default;
};

// `streams` moved `draws` values along both sequences.
inline NoiseStreams advancedBy(const NoiseStreams& streams, const NoiseDraws& draws) {
  return {lcgJump(static_cast<std::uint64_t>(draws.denormal))(streams.denormal),
          lcgJump(static_cast<std::uint64_t>(draws.phase))(streams.phase)};
}
inline bool operator==(const NoiseStreams& a, const NoiseStreams& b) {
  return a.denormal == b.denormal && a.phase == b.phase;
}

}  // namespace vellamorn
