// The levels the live player's view shows, measured by the audio thread once
// per block and read by the view whenever it draws: for each channel and for
// the mix, a peak that falls back at 20 dB/s, an RMS level smoothed over
// about 300 ms, and how many samples reached full scale. Every value is an
// atomic of its own: the audio thread writes without waiting, the view reads
// without locking, and a value read a block late is a meter a block late.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/sample_buffer.h"
#include "engine/synth.h"

namespace vellamorn {

class LevelMeters {
 public:
  // Full scale: a channel's contribution scaled by the mix's 0.707, or a
  // 16-bit mix sample of +-32767.
  struct Level {
    float peak = 0.0f;          // linear, 1 = full scale
    float rms = 0.0f;           // linear
    std::uint64_t clipped = 0;  // samples at or beyond full scale, since the start
  };

  // One block: the channels' outputs as the synth captured them (all
  // kChannelCount of them, 2 x 256 frames) and the 16-bit mix.
  void addBlock(const SampleBuffer* channels, const std::int16_t* pcm);
  // Frames of silence (paused, waiting, ended): the meters fall back.
  void addSilence(int frames);

  Level channel(int c) const { return read(channels_[c]); }
  Level mix() const { return read(mix_); }

  // Decibels of a linear level, never below `floor`.
  static float decibels(float level, float floor = -120.0f);

  // How far a peak falls and an RMS level follows over a span of frames.
  struct Ballistics {
    float fall;
    float follow;
  };

 private:
  struct Meter {
    std::atomic<float> peak{0.0f};
    std::atomic<float> meanSquare{0.0f};
    std::atomic<std::uint64_t> clipped{0};
  };
  static_assert(std::atomic<float>::is_always_lock_free && std::atomic<std::uint64_t>::is_always_lock_free);

  // One block's peak, mean square and clipped samples into a meter.
  static void update(Meter& m, float peak, float meanSquare, std::uint64_t clipped, Ballistics b);
  static Level read(const Meter& m);

  std::array<Meter, kChannelCount> channels_;
  Meter mix_;
  int silentFrames_ = 0;  // silence not yet a whole block (audio thread only)
};

}  // namespace vellamorn
