// The report's bookkeeping: for every order position, the 16-bit mix's
// sample peak and clipped samples, its mid and side energy, and each
// channel's energy, gathered block by block without allocating. Loudness
// comes from LoudnessMeter.
#pragma once

#include <array>
#include <cstdint>

#include "core/sample_buffer.h"
#include "engine/synth.h"
#include "song/song_tables.h"

namespace vellamorn {

class MixMeter {
 public:
  // Positions 0-44, then one span for every block after position 44: the
  // release tails the song ends on.
  static constexpr int kSpans = kOrderPositions + 1;
  static constexpr int kTailSpan = kOrderPositions;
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

  // The span a block belongs to, from the sequencer's position after its step.
  static int spanOf(std::int32_t songPosition) {
    return songPosition < kOrderPositions ? (songPosition < 0 ? 0 : songPosition) : kTailSpan;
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
  std::array<Span, kSpans> spans_ = {};
  std::int64_t frames_ = 0;
};

}  // namespace vellamorn
