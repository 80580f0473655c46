// Turns the synthesizer's mix (or one channel's contribution to it) into the
// samples a file holds, as the player turns it into 16 bits: scaled by
// 0.707, by the render's gain ahead of that, and clipped at full scale. At
// 16 bits with no gain and no dither the samples are exactly the player's.
// 24-bit samples round to the nearest step; 32-bit floats keep a mix louder
// than full scale as it is. Dither, when asked for, is triangular (TPDF,
// two uniform draws, ±1 step at most) ahead of rounding to the nearest
// step, from a generator of its own with a fixed seed: the same render
// gives the same file. It counts what it had to clip and the largest
// level it met, for the render's summary.
#pragma once

#include <cstdint>

#include "core/audio_format.h"
#include "core/sample_buffer.h"
#include "tools/render/audio_file_writer.h"
#include "tools/render/output_format.h"

namespace vellamorn {

class SampleConverter {
 public:
  explicit SampleConverter(SampleDepth depth = SampleDepth::k16, bool dither = false, std::uint32_t seed = 1);

  // The gain in front of the mix's 0.707, as a factor.
  void setGain(double gain) { gain_ = gain; }

  // Converts frames [first, first + frames) of one block of the mix, 2 x 256
  // frames as the synth renders it.
  void convert(const SampleBuffer& mix, int first, int frames);
  // Writes the frames the last convert made.
  bool writeTo(AudioFileWriter& writer) const;

  // The last converted frames, in the type of the depth.
  const std::int16_t* pcm16() const { return pcm16_; }
  const std::int32_t* pcm24() const { return pcm24_; }
  const float* float32() const { return float32_; }
  int frames() const { return frames_; }
  // Whether any of the last converted samples is other than silence at the
  // depth, dither left aside.
  bool sounded() const { return sounded_; }

  // Samples (left and right counted apart) whose level lay beyond full scale:
  // clipped at 16 and 24 bits, kept at 32-bit float.
  std::int64_t overFullScale() const { return over_; }
  // The largest level met, at full scale 1, before any clipping.
  double peak() const { return peak_; }

 private:
  // One triangular draw in [-1, 1) steps.
  double tpdf();

  SampleDepth depth_;
  bool dither_;
  std::uint32_t state_;
  double gain_ = 1.0;
  int frames_ = 0;
  bool sounded_ = false;
  std::int64_t over_ = 0;
  double peak_ = 0.0;
  std::int16_t pcm16_[kBlockFrames * 2] = {};
  std::int32_t pcm24_[kBlockFrames * 2] = {};
  float float32_[kBlockFrames * 2] = {};
};

}  // namespace vellamorn
