/*
 * Folds each audio block into lock-free meters for each channel and for the mix. ballisticsOver
 * turns a frame count into a peak fall factor and an RMS follow coefficient; these are computed
 * once, for one block. addBlock measures a block's channels and its 16-bit mix and passes each to
 * update. addSilence feeds whole zero blocks so the meters decay while nothing plays. read turns
 * the stored mean square into an RMS level for the view.
 */
#include "tools/play/level_meters.h"

#include <algorithm>
#include <cmath>

namespace vellamorn {

namespace {
// The peak falls back 20 dB a second; the RMS follows with a 300 ms time
// constant. Both per frame, raised to a block's frames when applied.
constexpr double kPeakFallPerSecondDb = 20.0;
constexpr double kRmsSeconds = 0.3;
constexpr float kFullScale16 = 32767.0f;

LevelMeters::Ballistics ballisticsOver(int frames) {
  // For s seconds, fall = 10^(-s) (20 dB per second) and follow = 1 - e^(-s/0.3). Tracing s = 0.1:
  // fall ≈ 0.794, a 2 dB drop, and follow ≈ 0.283.
  const double seconds = double(frames) / kSampleRateHz;
  return {static_cast<float>(std::pow(10.0, -kPeakFallPerSecondDb * seconds / 20.0)),
          static_cast<float>(1.0 - std::exp(-seconds / kRmsSeconds))};
}

// Worked out before main, so the audio thread computes neither.
const LevelMeters::Ballistics kBlockBallistics = ballisticsOver(kBlockFrames);
}  // namespace

void LevelMeters::update(Meter& m, float peak, float meanSquare, std::uint64_t clipped, Ballistics b) {
  const float fall = b.fall;
  const float follow = b.follow;
  // The held peak shrinks by fall each block and a louder block replaces it. A plain load and
  // store is enough only while the audio thread is the sole writer.
  const float held = m.peak.load(std::memory_order_relaxed) * fall;
  m.peak.store(std::max(peak, held), std::memory_order_relaxed);
  const float ms = m.meanSquare.load(std::memory_order_relaxed);
  // One-pole smoothing: the mean square moves the share follow of the way toward the block's
  // value. From 0 toward a steady 1 with follow 0.283, it reads 0.283 after one block.
  m.meanSquare.store(ms + (meanSquare - ms) * follow, std::memory_order_relaxed);
  // The count is not rewritten for blocks with no clipping.
  if (clipped) m.clipped.store(m.clipped.load(std::memory_order_relaxed) + clipped, std::memory_order_relaxed);
}

void LevelMeters::addBlock(const SampleBuffer* channels, const std::int16_t* pcm) {
  for (int c = 0; c < kChannelCount; ++c) {
    float peak = 0.0f;
    double energy = 0.0;
    std::uint64_t clipped = 0;
    for (int lr = 0; lr < 2; ++lr) {
      const float* x = channels[c].data[lr];
      for (int k = 0; k < kBlockFrames; ++k) {
        // Scaling by kMixScale puts 1.0 at the mix's full scale, so samples at or beyond 1.0 count
        // as clipped.
        const float v = std::fabs(static_cast<float>(x[k] * kMixScale));
        peak = std::max(peak, v);
        energy += double(v) * v;
        clipped += v >= 1.0f;
      }
    }
    update(channels_[c], peak, static_cast<float>(energy / (2 * kBlockFrames)), clipped, kBlockBallistics);
  }
  int peak = 0;
  double energy = 0.0;
  std::uint64_t clipped = 0;
  // pcm holds 2 × kBlockFrames interleaved samples; -32768 also counts as clipped.
  for (int i = 0; i < 2 * kBlockFrames; ++i) {
    const int v = std::abs(int(pcm[i]));
    peak = std::max(peak, v);
    energy += double(v) * v;
    clipped += v >= 32767;
  }
  update(mix_, float(peak) / kFullScale16,
         static_cast<float>(energy / (double(kFullScale16) * kFullScale16) / (2 * kBlockFrames)), clipped,
         kBlockBallistics);
}

void LevelMeters::addSilence(int frames) {
  // Silence comes a device pull at a time; whole blocks of it are close enough.
  silentFrames_ += frames;
  // Frames short of a block carry over in silentFrames_. With 256-frame blocks and pulls of 100
  // frames, the third call applies one decay and leaves 44 frames.
  while (silentFrames_ >= kBlockFrames) {
    silentFrames_ -= kBlockFrames;
    for (Meter& m : channels_) update(m, 0.0f, 0.0f, 0, kBlockBallistics);
    update(mix_, 0.0f, 0.0f, 0, kBlockBallistics);
  }
}

LevelMeters::Level LevelMeters::read(const Meter& m) {
  return {m.peak.load(std::memory_order_relaxed), std::sqrt(m.meanSquare.load(std::memory_order_relaxed)),
          m.clipped.load(std::memory_order_relaxed)};
}

float LevelMeters::decibels(float level, float floor) {
  // Zero, and levels whose decibels would fall below floor, both give floor, so silence never
  // reaches -infinity.
  return level > 0.0f ? std::max(floor, 20.0f * std::log10(level)) : floor;
}

}  // namespace vellamorn
