#include "dsp/dc_blocker.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

#include "core/sample_buffer.h"
#include "engine/noise_streams.h"

namespace vellamorn {
namespace {

TEST(DcBlocker, CoefficientAndFirstOutput) {
  DcBlocker blocker;
  blocker.init();
  EXPECT_EQ(blocker.cutoff, 5.0f);
  blocker.setSampleRate(44100.0f);
  EXPECT_NEAR(blocker.coefficient, 0.000712, 5e-7);

  std::uint32_t noise = kDenormalNoiseSeed;
  SampleBuffer buffer;
  buffer.init(2, 256);
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < 256; ++j) buffer.data[c][j] = 0.5f;
  blocker.reset();
  blocker.process(buffer, noise);
  // The first output is the input plus its noise, which vanishes beside 0.5.
  EXPECT_EQ(buffer.data[0][0], 0.5f);
  EXPECT_EQ(buffer.data[1][0], 0.5f);
  EXPECT_LT(buffer.data[0][255], 0.5f);
  // The blocker drew one noise value per sample from the state it was given.
  EXPECT_NE(noise, kDenormalNoiseSeed);
}

TEST(DcBlocker, ConstantInputDecaysToZeroLikeTheOnePoleItIs) {
  DcBlocker blocker;
  blocker.init();
  blocker.setSampleRate(44100.0f);
  std::uint32_t noise = kDenormalNoiseSeed;
  SampleBuffer buffer;
  buffer.init(1, 256);
  const int blocks = 2000;  // about 11.6 s, 58 time constants of 31.8 ms
  float last = 0.0f;
  for (int b = 0; b < blocks; ++b) {
    for (int j = 0; j < 256; ++j) buffer.data[0][j] = 1.0f;
    blocker.process(buffer, noise);
    last = buffer.data[0][255];
    if (b == 0) {
      // Output after n frames of a unit step: (1 - coefficient)^n.
      EXPECT_NEAR(buffer.data[0][255], std::pow(1.0 - double(blocker.coefficient), 255), 1e-4);
    }
  }
  // The float state stops moving once coefficient * (x - s) falls below half
  // a unit in the last place of s: for a unit input that leaves about
  // 2^-25 / 0.000712 = 4.2e-5 (-87 dB).
  EXPECT_LT(std::abs(last), 5e-5f);
}

// Both sides in vector lanes against one channel after the other: the same
// bits and the same noise draws, block after block, for loud and tiny
// signals, a block length that leaves a tail past the last four frames, and
// a mono buffer.
TEST(DcBlocker, TheLaneFormGivesThePlainLoopsBitsExactly) {
  struct Case {
    int channels;
    int frames;
  };
  for (const Case shape : {Case{2, 256}, Case{2, 7}, Case{1, 256}}) {
    DcBlocker lanes;
    lanes.init();
    lanes.setSampleRate(44100.0f);
    DcBlocker plain = lanes;
    std::uint32_t noiseLanes = kDenormalNoiseSeed;
    std::uint32_t noisePlain = kDenormalNoiseSeed;
    SampleBuffer a;
    SampleBuffer b;
    a.init(shape.channels, shape.frames);
    b.init(shape.channels, shape.frames);
    std::uint32_t seed = 3u;
    for (int block = 0; block < 40; ++block) {
      const float scale = block % 4 == 3 ? 1e-38f : (block % 4 == 2 ? 1e-12f : 1.0f);
      for (int c = 0; c < shape.channels; ++c) {
        for (int j = 0; j < shape.frames; ++j) {
          seed = seed * 1664525u + 1013904223u;
          const float offset = c == 0 ? 0.3f : -0.2f;  // a DC for the filter to remove
          a.data[c][j] = b.data[c][j] = scale * (offset + static_cast<float>(seed >> 8) / 16777216.0f - 0.5f);
        }
      }
      lanes.process(a, noiseLanes);
      plain.processPlain(b, noisePlain);
      ASSERT_EQ(noiseLanes, noisePlain);
      for (int c = 0; c < shape.channels; ++c) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes.state[c]), std::bit_cast<std::uint32_t>(plain.state[c]));
        for (int j = 0; j < shape.frames; ++j) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(a.data[c][j]), std::bit_cast<std::uint32_t>(b.data[c][j]))
              << "block " << block << " channel " << c << " frame " << j;
        }
      }
    }
  }
}

}  // namespace
}  // namespace vellamorn
