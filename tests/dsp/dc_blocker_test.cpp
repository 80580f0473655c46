#include "dsp/dc_blocker.h"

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

}  // namespace
}  // namespace vellamorn
