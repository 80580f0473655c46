#include "tools/render/sample_converter.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <vector>

#include "engine/synth.h"

namespace vellamorn {
namespace {

// One block of the mix holding `values` on both sides (the rest silence).
struct Mix {
  explicit Mix(const std::vector<float>& values) {
    buffer.init(2, kBlockFrames);
    for (std::size_t k = 0; k < values.size(); ++k) buffer.data[0][k] = buffer.data[1][k] = values[k];
  }
  SampleBuffer buffer;
};

// Levels across the range, past full scale (1 / 0.707 = 1.414) and a NaN.
const std::vector<float> kLevels = {0.0f,   1e-6f, -1e-6f, 0.25f,  -0.5f, 0.70710677f, 1.0f, 1.4144272f,
                                    1.415f, -1.5f, 3.0f,   -40.0f, std::numeric_limits<float>::quiet_NaN()};

TEST(SampleConverterTest, SixteenBitsWithoutDitherAreThePlayersSamplesAndCountWhatClips) {
  const Mix levels(kLevels);
  const SampleBuffer& mix = levels.buffer;
  for (const double gainDb : {0.0, -6.0, 9.5}) {
    SampleConverter converter(SampleDepth::k16);
    const double gain = std::pow(10.0, gainDb / 20.0);
    converter.setGain(gain);
    converter.convert(mix, 0, kBlockFrames);
    int over = 0;
    double peak = 0;
    for (int k = 0; k < kBlockFrames; ++k) {
      const float x = mix.data[0][k];
      const float scaled = gainDb == 0.0 ? x : static_cast<float>(static_cast<double>(x) * gain);
      EXPECT_EQ(converter.pcm16()[2 * k], pcmSample(scaled)) << gainDb << " dB, frame " << k;
      EXPECT_EQ(converter.pcm16()[2 * k + 1], pcmSample(scaled)) << gainDb << " dB, frame " << k;
      if (!std::isnan(scaled)) {
        over += std::fabs(double(scaled) * kMixScale) > 1.0 ? 2 : 0;
        peak = std::max(peak, std::fabs(double(scaled) * kMixScale));
      }
    }
    EXPECT_EQ(converter.overFullScale(), over) << gainDb;
    EXPECT_DOUBLE_EQ(converter.peak(), peak) << gainDb;
  }
}

TEST(SampleConverterTest, DeeperSamplesRoundToTheNearestStepOrKeepTheLevelAsItIs) {
  const Mix levels(kLevels);
  const SampleBuffer& mix = levels.buffer;
  SampleConverter deep(SampleDepth::k24);
  SampleConverter floats(SampleDepth::kFloat32);
  deep.convert(mix, 0, kBlockFrames);
  floats.convert(mix, 0, kBlockFrames);
  for (std::size_t k = 0; k < kLevels.size(); ++k) {
    const double level = std::isnan(kLevels[k]) ? 0.0 : double(kLevels[k]) * kMixScale;
    const double clipped = std::fmax(-1.0, std::fmin(1.0, level));
    EXPECT_EQ(deep.pcm24()[2 * k], std::lround(clipped * 8388607.0)) << kLevels[k];
    EXPECT_EQ(floats.float32()[2 * k], static_cast<float>(level)) << kLevels[k];
  }
  // Past full scale at 24 bits is the largest step, and a float keeps it.
  EXPECT_EQ(deep.pcm24()[2 * 10], 8388607);
  EXPECT_EQ(deep.pcm24()[2 * 11], -8388607);
  EXPECT_FLOAT_EQ(floats.float32()[2 * 10], 3.0f * 0.707f);
}

TEST(SampleConverterTest, DitherIsTriangularOfOneStepAndMakesTheAverageTheTrueLevel) {
  // A level between two steps: rounding alone would always give the same
  // step, off by 0.3; dither spreads it over neighbours so the average is
  // the level itself.
  const double steps = 1000.3;
  const float x = static_cast<float>(steps / 32767.0 / kMixScale);
  const Mix held(std::vector<float>(kBlockFrames, x));
  const SampleBuffer& mix = held.buffer;
  for (const SampleDepth depth : {SampleDepth::k16, SampleDepth::k24}) {
    const double scale = depth == SampleDepth::k16 ? 32767.0 : 8388607.0;
    const double exact = double(x) * kMixScale * scale;
    SampleConverter converter(depth, true, 7);
    double sum = 0, sumSquares = 0;
    long count = 0;
    for (int block = 0; block < 400; ++block) {
      converter.convert(mix, 0, kBlockFrames);
      for (int i = 0; i < 2 * kBlockFrames; ++i) {
        const double v = depth == SampleDepth::k16 ? converter.pcm16()[i] : converter.pcm24()[i];
        const double error = v - exact;
        // Triangular dither of one step at most, then rounding: at most 1.5 off.
        ASSERT_LE(std::fabs(error), 1.5);
        sum += error;
        sumSquares += error * error;
        ++count;
      }
    }
    EXPECT_NEAR(sum / double(count), 0.0, 0.01);
    // The error's power: the dither's 1/6 plus rounding's 1/12 of a step squared.
    EXPECT_NEAR(sumSquares / double(count), 0.25, 0.01);
  }
  // The same seed, the same dither; a silent stem stays silent by sounded().
  SampleConverter a(SampleDepth::k16, true, 3), b(SampleDepth::k16, true, 3);
  a.convert(mix, 0, kBlockFrames);
  b.convert(mix, 0, kBlockFrames);
  EXPECT_TRUE(std::equal(a.pcm16(), a.pcm16() + 2 * kBlockFrames, b.pcm16()));
  a.convert(Mix({}).buffer, 0, kBlockFrames);
  EXPECT_FALSE(a.sounded());
}

}  // namespace
}  // namespace vellamorn
