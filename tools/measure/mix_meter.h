// The report's bookkeeping: for every order position, the 16-bit mix's
// sample peak and clipped samples, its mid and side energy, and each
// channel's energy, gathered block by block without allocating (the spans
// are made with the meter). Loudness comes from LoudnessMeter.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/sample_buffer.h"
#include "engine/synth.h"
#include "song/song_tables.h"

namespace vellamorn {

class MixMeter {
 public:
  // One span for each of the song's `orderPositions` positions, then one
  // for every block after the last: the release tails the song ends on.
  explicit MixMeter(std::int32_t orderPositions)
      : spans_(static_cast<std::size_t>(orderPositions < 0 ? 0 : orderPositions) + 1) {}

  // The 16-bit value of a clipped sample: the conversion's full scale.
  static constexpr int kFullScale = 32767;

  struct Span {
    std::int64_t startFrame = 0;
    std::int64_t frames = 0;
    int peak = 0;               // largest |sample| of the 16-bit mix
    std::int64_t clipped = 0;   // samples (left and right counted apart) at +-32767
    double midEnergy = 0.0;     // sums over frames of ((L+R)/2)^2 and ((L-R)/2)^2,
    double sideEnergy = 0.0;    // with L and R in full-scale units
    // Sum over samples of each channel's contribution as the mix scales it
    // (x 0.707), in full-scale units: what the channel alone would measure.
    std::array<double, kChannelCount> channelEnergy = {};
  };

  int spanCount() const { return static_cast<int>(spans_.size()); }
  int tailSpan() const { return spanCount() - 1; }

  // The span a block belongs to, from the sequencer's position after its step.
  int spanOf(std::int32_t songPosition) const {
    return songPosition < tailSpan() ? (songPosition < 0 ? 0 : songPosition) : tailSpan();
  }

  // One block of 256 frames: the converted mix, and each channel's
  // contribution (kChannelCount buffers of 2 x 256 frames) or null when the
  // channels were not captured.
  void addBlock(int span, const std::int16_t* pcm, const SampleBuffer* channelOutputs);

  const Span& span(int index) const { return spans_[index]; }
  // Every span summed: the whole song.
  Span total() const;

  // Decibels of a power ratio, or -infinity for silence.
  static double decibels(double power);
  // RMS level in dBFS of `energy` spread over `samples` samples.
  static double rmsDb(double energy, std::int64_t samples);

 private:
  std::vector<Span> spans_;
  std::int64_t frames_ = 0;
};

}  // namespace vellamorn
