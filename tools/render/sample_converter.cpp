/*
 * Converts a span of one stereo mix block into the interleaved samples a file holds, at 16 or 24
 * bits or as 32-bit floats, with optional triangular dither. convert fills one buffer per depth,
 * overwriting the previous call's frames, and sets frames_ and sounded_ for that span alone. peak_
 * and over_ keep growing across every call. writeTo hands the last converted frames to a writer,
 * so each block needs convert before writeTo.
 */
#include "tools/render/sample_converter.h"

#include <algorithm>
#include <cmath>

#include "dsp/random.h"
#include "engine/synth.h"

namespace vellamorn {

namespace {
// Full scale at each integer depth, as the player's 16 bits count it.
constexpr double kScale16 = 32767.0;
// 2^23 - 1, the largest positive 24-bit sample; the negative end is clamped to its mirror,
// -8388607.
constexpr double kScale24 = 8388607.0;
}  // namespace

SampleConverter::SampleConverter(SampleDepth depth, bool dither, std::uint32_t seed)
    : depth_(depth), dither_(dither), state_(seed) {}

// The difference of two independent uniform draws is triangular around 0 and stays within one step
// either way. Each call advances state_ twice, so the noise a sample gets depends on how many
// dithered samples came before it.
double SampleConverter::tpdf() {
  // Two draws in [0, 1) from the generator every noise source uses.
  const double a = drawUnipolar(state_);
  const double b = drawUnipolar(state_);
  return a - b;
}

void SampleConverter::convert(const SampleBuffer& mix, int first, int frames) {
  // frames must not exceed kBlockFrames, since each buffer holds kBlockFrames frames of two
  // samples.
  frames_ = frames;
  bool sounded = false;
  for (int lr = 0; lr < 2; ++lr) {
    const float* x = mix.data[lr] + first;
    for (int k = 0; k < frames; ++k) {
      // The gain in double precision, rounded to single as the mix is, then
      // the mix's own scale: the level pcmSample clips.
      const float scaled = gain_ == 1.0 ? x[k] : static_cast<float>(static_cast<double>(x[k]) * gain_);
      // A NaN sample is taken as silence and counts toward neither the peak nor the clipped
      // samples.
      const double level = std::isnan(scaled) ? 0.0 : static_cast<double>(scaled) * kMixScale;
      const double size = std::fabs(level);
      peak_ = std::max(peak_, size);
      if (size > 1.0) ++over_;
      // Channels are walked one after the other but stored interleaved: left at 2k, right at 2k +
      // 1.
      const int at = 2 * k + lr;
      switch (depth_) {
        case SampleDepth::k16:
          if (!dither_) {
            pcm16_[at] = pcmSample(scaled);
            sounded = sounded || pcm16_[at] != 0;
          } else {
            // Sounding is judged from the undithered player sample, so dither noise alone never
            // marks a block as sounded.
            sounded = sounded || pcmSample(scaled) != 0;
            // The level is clamped before the noise is added and the sum clamped again: at level
            // 1.0, 32767 + 0.9 rounds to 32768 and is clamped back to 32767.
            const double step = std::nearbyint(std::clamp(level, -1.0, 1.0) * kScale16 + tpdf());
            pcm16_[at] = static_cast<std::int16_t>(std::clamp(step, -kScale16, kScale16));
          }
          break;
        case SampleDepth::k24: {
          const double exact = std::clamp(level, -1.0, 1.0) * kScale24;
          sounded = sounded || std::nearbyint(exact) != 0.0;
          const double step = std::nearbyint(exact + (dither_ ? tpdf() : 0.0));
          pcm24_[at] = static_cast<std::int32_t>(std::clamp(step, -kScale24, kScale24));
          break;
        }
        case SampleDepth::kFloat32:
          // Floats keep a level beyond full scale as it is; over_ still counts it.
          float32_[at] = static_cast<float>(level);
          sounded = sounded || level != 0.0;
          break;
      }
    }
  }
  sounded_ = sounded;
}

bool SampleConverter::writeTo(AudioFileWriter& writer) const {
  switch (depth_) {
    case SampleDepth::k16:
      return writer.write(pcm16_, frames_);
    case SampleDepth::k24:
      return writer.write(pcm24_, frames_);
    case SampleDepth::kFloat32:
      return writer.write(float32_, frames_);
  }
  return false;
}

}  // namespace vellamorn
