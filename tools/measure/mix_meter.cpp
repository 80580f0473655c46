/*
 * Gathers statistics of the rendered mix into spans, block by block. addBlock folds one block of
 * interleaved 16-bit stereo, and optionally each channel's float output, into the span the caller
 * picked. total sums every span, and decibels and rmsDb turn the stored energies into dB. frames_
 * counts every block added across all spans, so a span's startFrame is the overall frame at which
 * its first block arrived.
 */
#include "tools/measure/mix_meter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace vellamorn {

void MixMeter::addBlock(int span, const std::int16_t* pcm, const SampleBuffer* channelOutputs) {
  Span& s = spans_[span];
  // Only a span's first block sets its start; later blocks for the same span keep it, even if
  // blocks for other spans came in between.
  if (s.frames == 0) s.startFrame = frames_;
  int peak = s.peak;
  std::int64_t clipped = 0;
  double mid = 0.0;
  double side = 0.0;
  for (int k = 0; k < kBlockFrames; ++k) {
    const int left = pcm[2 * k];
    const int right = pcm[2 * k + 1];
    peak = std::max({peak, std::abs(left), std::abs(right)});
    // Each side is counted apart, so a frame clipped on both sides adds 2; -32768 also counts,
    // since its magnitude exceeds kFullScale.
    clipped += (std::abs(left) >= kFullScale) + (std::abs(right) >= kFullScale);
    // Mid and side are halves of the sum and difference, in full-scale units: L = R = 32767 gives
    // m = 1 and d = 0, and L = -R gives m = 0.
    const double m = (left + right) * (0.5 / kFullScale);
    const double d = (left - right) * (0.5 / kFullScale);
    mid += m * m;
    side += d * d;
  }
  s.peak = peak;
  s.clipped += clipped;
  s.midEnergy += mid;
  s.sideEnergy += side;
  if (channelOutputs) {
    for (int c = 0; c < kChannelCount; ++c) {
      double energy = 0.0;
      for (int lr = 0; lr < 2; ++lr) {
        const float* x = channelOutputs[c].data[lr];
        for (int k = 0; k < kBlockFrames; ++k) {
          const double v = static_cast<double>(x[k]) * kMixScale;
          energy += v * v;
        }
      }
      // Both sides are summed into one energy, so a span's sample count for this figure is 2 ×
      // frames.
      s.channelEnergy[c] += energy;
    }
  }
  s.frames += kBlockFrames;
  frames_ += kBlockFrames;
}

MixMeter::Span MixMeter::total() const {
  Span all;
  for (const Span& s : spans_) {
    all.frames += s.frames;
    all.peak = std::max(all.peak, s.peak);
    all.clipped += s.clipped;
    all.midEnergy += s.midEnergy;
    all.sideEnergy += s.sideEnergy;
    for (int c = 0; c < kChannelCount; ++c) all.channelEnergy[c] += s.channelEnergy[c];
  }
  return all;
}

double MixMeter::decibels(double power) {
  return power > 0.0 ? 10.0 * std::log10(power) : -std::numeric_limits<double>::infinity();
}

double MixMeter::rmsDb(double energy, std::int64_t samples) {
  return samples > 0 ? decibels(energy / static_cast<double>(samples)) : -std::numeric_limits<double>::infinity();
}

}  // namespace vellamorn
