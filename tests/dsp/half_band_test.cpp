#include "dsp/half_band.h"

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

#include "core/sample_buffer.h"
#include "engine/noise_streams.h"

namespace vellamorn {
namespace {

constexpr double kTransition = 0.25132741228718347;  // 0.08 pi: the devices' design
constexpr double kStopbandDb = -80.0;

// Whether the first `frames` frames of both channels of a and b hold the
// same bits; the first difference is named.
::testing::AssertionResult sameBits(const SampleBuffer& a, const SampleBuffer& b, int frames) {
  for (int c = 0; c < 2; ++c) {
    for (int j = 0; j < frames; ++j) {
      if (std::bit_cast<std::uint32_t>(a.data[c][j]) != std::bit_cast<std::uint32_t>(b.data[c][j])) {
        return ::testing::AssertionFailure() << "channel " << c << " frame " << j << ": " << a.data[c][j] << " against "
                                             << b.data[c][j];
      }
    }
  }
  return ::testing::AssertionSuccess();
}

HalfBand designed() {
  HalfBand filter{};
  filter.design(kTransition, kStopbandDb);
  filter.reset();
  return filter;
}

TEST(HalfBand, DesignGivesSixIncreasingCoefficients) {
  const HalfBand filter = designed();
  ASSERT_EQ(filter.count, 6);
  const float expected[6] = {0.0453622f, 0.1680875f, 0.3371497f, 0.5223779f, 0.7080641f, 0.8974456f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_NEAR(filter.coef[i], expected[i], 1e-7f) << i;
    EXPECT_GT(filter.coef[i], i == 0 ? 0.0f : filter.coef[i - 1]);
    EXPECT_LT(filter.coef[i], 1.0f);
  }
}

TEST(HalfBand, OrderIsOddAndAtLeastThree) {
  // Narrower transitions and deeper stop bands need more sections; an even
  // order is raised to the next odd one, and the smallest design has one.
  struct Case {
    double transition, stopbandDb;
    int count;
  };
  for (const Case& c : {Case{0.01, -80.0, 12}, Case{0.3, -80.0, 5}, Case{1.0, -80.0, 3},
                        Case{1.5, -80.0, 1}, Case{kTransition, -10.0, 1}, Case{kTransition, -120.0, 8}}) {
    HalfBand filter{};
    filter.design(c.transition, c.stopbandDb);
    EXPECT_EQ(filter.count, c.count) << c.transition << " " << c.stopbandDb;
  }
}

// Amplitude of the component at `cycles` per sample, for a whole number of
// cycles over the signal (no leakage).
double amplitudeAt(const std::vector<float>& x, double cycles) {
  std::complex<double> sum = 0.0;
  for (std::size_t n = 0; n < x.size(); ++n) {
    sum += double(x[n]) * std::polar(1.0, -2.0 * std::numbers::pi * cycles * double(n));
  }
  return 2.0 * std::abs(sum) / double(x.size());
}

// Runs `blocks` blocks of a unit sine through the filter, in 256-frame blocks
// of the input rate, and keeps the output after the first block.
std::vector<float> runUp(HalfBand& filter, double cycles, int blocks) {
  SampleBuffer in;
  in.init(1, 256);
  SampleBuffer out;
  out.init(1, 512);
  std::vector<float> kept;
  std::uint32_t noise = kDenormalNoiseSeed;
  for (int b = 0; b < blocks; ++b) {
    for (int j = 0; j < 256; ++j) {
      in.data[0][j] = static_cast<float>(std::sin(2.0 * std::numbers::pi * cycles * (b * 256 + j)));
    }
    filter.upsample(in, out, noise);
    if (b > 0) kept.insert(kept.end(), out.data[0], out.data[0] + 512);
  }
  return kept;
}

std::vector<float> runDown(HalfBand& filter, double cycles, int blocks) {
  SampleBuffer in;
  in.init(1, 512);
  SampleBuffer out;
  out.init(1, 256);
  std::vector<float> kept;
  for (int b = 0; b < blocks; ++b) {
    for (int j = 0; j < 512; ++j) {
      in.data[0][j] = static_cast<float>(std::sin(2.0 * std::numbers::pi * cycles * (b * 512 + j)));
    }
    filter.downsample(in, out);
    if (b > 0) kept.insert(kept.end(), out.data[0], out.data[0] + 256);
  }
  return kept;
}

TEST(HalfBand, UpsamplingKeepsThePassBandFlatAndRejectsTheImage) {
  // 8 kept blocks = 4096 output frames; input frequency k/2048 cycles per
  // input sample lands on bin k at the doubled rate, its image on 2048 - k.
  // The pass band ends at 0.21 and the stop band starts at 0.29 of the
  // doubled rate, so images of inputs up to bin 860 lie in the stop band.
  for (int k : {20, 200, 410, 600, 800, 860}) {
    HalfBand filter = designed();
    const std::vector<float> y = runUp(filter, k / 2048.0, 9);
    const double wanted = amplitudeAt(y, k / 4096.0);
    const double image = amplitudeAt(y, (2048 - k) / 4096.0);
    EXPECT_NEAR(wanted, 1.0, 1e-4) << "bin " << k;
    EXPECT_LT(20.0 * std::log10(image / wanted), -80.0) << "bin " << k;
  }
}

TEST(HalfBand, DownsamplingKeepsThePassBandFlatAndRejectsWhatWouldAlias) {
  // 8 kept blocks = 2048 output frames; an input at bin k of 4096 maps to
  // output bin k (k < 1024) or aliases to 2048 - k.
  for (int k : {20, 300, 600, 860}) {
    HalfBand filter = designed();
    const std::vector<float> y = runDown(filter, k / 4096.0, 9);
    EXPECT_NEAR(amplitudeAt(y, k / 2048.0), 1.0, 1e-4) << "bin " << k;
  }
  for (int k : {1188, 1400, 1700, 2000}) {
    HalfBand filter = designed();
    const std::vector<float> y = runDown(filter, k / 4096.0, 9);
    EXPECT_LT(20.0 * std::log10(amplitudeAt(y, (2048 - k) / 2048.0)), -80.0) << "bin " << k;
  }
}

TEST(HalfBand, AConstantSettlesToOneBothWays) {
  HalfBand up = designed();
  HalfBand down = designed();
  SampleBuffer in;
  in.init(2, 256);
  SampleBuffer doubled;
  doubled.init(2, 512);
  SampleBuffer back;
  back.init(2, 256);
  std::uint32_t noise = kDenormalNoiseSeed;
  for (int b = 0; b < 4; ++b) {
    for (int c = 0; c < 2; ++c)
      for (int j = 0; j < 256; ++j) in.data[c][j] = 1.0f;
    up.upsample(in, doubled, noise);
    down.downsample(doubled, back);
  }
  for (int c = 0; c < 2; ++c) {
    EXPECT_NEAR(doubled.data[c][510], 1.0f, 1e-6f);
    EXPECT_NEAR(doubled.data[c][511], 1.0f, 1e-6f);
    EXPECT_NEAR(back.data[c][255], 1.0f, 1e-6f);
  }
}

TEST(HalfBand, SilenceAfterResetGivesExactZeros) {
  HalfBand down = designed();
  SampleBuffer loud;
  loud.init(2, 512);
  for (int j = 0; j < 512; ++j) loud.data[0][j] = loud.data[1][j] = (j % 7) - 3.0f;
  SampleBuffer out;
  out.init(2, 256);
  down.downsample(loud, out);
  down.reset();
  SampleBuffer silence;
  silence.init(2, 512);
  down.downsample(silence, out);
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < 256; ++j) ASSERT_EQ(out.data[c][j], 0.0f);
}

TEST(HalfBand, UpsamplingAddsDenormalNoiseToItsInputFirst) {
  // The recursive sections never see exact zeros: the input buffer itself
  // carries the noise afterwards, and the output is tiny but not zero.
  std::uint32_t noise = kDenormalNoiseSeed;
  HalfBand up = designed();
  SampleBuffer silence;
  silence.init(1, 256);
  SampleBuffer out;
  out.init(1, 512);
  up.upsample(silence, out, noise);
  EXPECT_NE(noise, kDenormalNoiseSeed);
  for (int j = 0; j < 256; ++j) {
    ASSERT_NE(silence.data[0][j], 0.0f);
    ASSERT_LT(std::fabs(silence.data[0][j]), 0x1p-66f);
  }
  for (int j = 0; j < 512; ++j) ASSERT_LT(std::fabs(out.data[0][j]), 1e-18f);
}

TEST(HalfBand, StereoChannelsKeepSeparateStateAndMatchMonoRuns) {
  // Different signals on the two channels of one filter give the bits of two
  // separate one-channel filters.
  HalfBand stereo = designed();
  HalfBand left = designed();
  HalfBand right = designed();
  SampleBuffer in;
  in.init(2, 512);
  SampleBuffer inLeft;
  inLeft.init(1, 512);
  SampleBuffer inRight;
  inRight.init(1, 512);
  SampleBuffer out;
  out.init(2, 256);
  SampleBuffer outLeft;
  outLeft.init(1, 256);
  SampleBuffer outRight;
  outRight.init(1, 256);
  for (int b = 0; b < 3; ++b) {
    for (int j = 0; j < 512; ++j) {
      in.data[0][j] = inLeft.data[0][j] = std::sin(0.01f * (b * 512 + j));
      in.data[1][j] = inRight.data[0][j] = ((b * 512 + j) % 37) / 37.0f - 0.5f;
    }
    stereo.downsample(in, out);
    left.downsample(inLeft, outLeft);
    right.downsample(inRight, outRight);
    for (int j = 0; j < 256; ++j) {
      ASSERT_EQ(out.data[0][j], outLeft.data[0][j]) << b << " " << j;
      ASSERT_EQ(out.data[1][j], outRight.data[0][j]) << b << " " << j;
    }
  }
}

TEST(HalfBand, DownsamplingReadsTwoInputFramesPerOutputFrame) {
  HalfBand down = designed();
  SampleBuffer in;
  in.init(1, 512);
  SampleBuffer out;
  out.init(1, 100);
  for (int j = 0; j < 512; ++j) in.data[0][j] = j < 200 ? 0.0f : 1e9f;
  down.downsample(in, out);
  for (int j = 0; j < 100; ++j) ASSERT_EQ(out.data[0][j], 0.0f) << j;
}

}  // namespace
}  // namespace vellamorn

namespace vellamorn {
namespace {

// The four-lane form against the plain loops: the same bits, block after
// block, for the devices' design and for other even section counts (1 to 5
// pairs), with loud, quiet and denormal-range input, and downsampling in
// place as the devices do.
TEST(HalfBand, TheFourLaneFormGivesThePlainLoopsBitsExactly) {
  const struct {
    double transition;
    double stopbandDb;
  } designs[] = {{kTransition, kStopbandDb}, {0.3, -40.0}, {0.05, -100.0}, {0.2, -60.0}, {0.01, -120.0}};
  for (const auto& d : designs) {
    HalfBand lanes{};
    lanes.design(d.transition, d.stopbandDb);
    HalfBand plain = lanes;
    SCOPED_TRACE(lanes.count);
    SampleBuffer in, inPlain, up, upPlain;
    in.init(2, 64);
    inPlain.init(2, 64);
    up.init(2, 128);
    upPlain.init(2, 128);
    std::uint32_t noise = 12345u, noisePlain = 12345u, seed = 99u;
    for (int block = 0; block < 20; ++block) {
      const float scale = block % 3 == 0 ? 1.0f : (block % 3 == 1 ? 1e-3f : 1e-38f);
      for (int c = 0; c < 2; ++c) {
        for (int j = 0; j < 64; ++j) {
          seed = seed * 1664525u + 1013904223u;
          in.data[c][j] = inPlain.data[c][j] = scale * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
      }
      lanes.upsample(in, up, noise);
      plain.upsamplePlain(inPlain, upPlain, noisePlain);
      ASSERT_EQ(noise, noisePlain);
      for (int c = 0; c < 2; ++c) {
        for (int j = 0; j < 128; ++j) ASSERT_EQ(std::bit_cast<std::uint32_t>(up.data[c][j]),
                                                std::bit_cast<std::uint32_t>(upPlain.data[c][j])) << c << " " << j;
      }
      // Back down in place, as the waveshaper does.
      SampleBuffer& down = up;
      SampleBuffer& downPlain = upPlain;
      down.frames = 64;
      downPlain.frames = 64;
      lanes.downsample(up, down);
      plain.downsamplePlain(upPlain, downPlain);
      down.frames = 128;
      downPlain.frames = 128;
      for (int c = 0; c < 2; ++c) {
        for (int j = 0; j < 64; ++j) ASSERT_EQ(std::bit_cast<std::uint32_t>(down.data[c][j]),
                                               std::bit_cast<std::uint32_t>(downPlain.data[c][j])) << c << " " << j;
      }
    }
  }
}

// Two downsamplers in one pass against one plain pass after the other: the
// same bits in the middle and at the end, and the same states after, over
// several designs (odd section counts take the plain form) and levels.
TEST(HalfBand, DownsamplingTwiceInOnePassGivesTwoPlainPassesBitsExactly) {
  for (const double transition : {kTransition, 0.3, 0.05, 0.2}) {
    HalfBand first{}, second{};
    first.design(transition, kStopbandDb);
    second.design(transition, kStopbandDb);
    HalfBand firstPlain = first, secondPlain = second;
    SCOPED_TRACE(first.count);
    SampleBuffer in, mid, midPlain, out, outPlain;
    in.init(2, 256);
    mid.init(2, 128);
    midPlain.init(2, 128);
    out.init(2, 64);
    outPlain.init(2, 64);
    std::uint32_t seed = 7u;
    for (int block = 0; block < 12; ++block) {
      const float scale = block % 3 == 0 ? 1.0f : (block % 3 == 1 ? 1e-3f : 1e-38f);
      for (int c = 0; c < 2; ++c) {
        for (int j = 0; j < 256; ++j) {
          seed = seed * 1664525u + 1013904223u;
          in.data[c][j] = scale * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
      }
      HalfBand::downsampleTwice(first, second, in, mid, out);
      firstPlain.downsamplePlain(in, midPlain);
      secondPlain.downsamplePlain(midPlain, outPlain);
      ASSERT_TRUE(sameBits(mid, midPlain, 128));
      ASSERT_TRUE(sameBits(out, outPlain, 64));
    }
    for (int c = 0; c < 2; ++c) {
      for (int k = 0; k < first.count; ++k) {
        EXPECT_EQ(first.y[c][k], firstPlain.y[c][k]);
        EXPECT_EQ(second.x[c][k], secondPlain.x[c][k]);
        EXPECT_EQ(second.y[c][k], secondPlain.y[c][k]);
      }
    }
  }
}

// Two upsamplers in one pass against one plain pass after the other: the
// same bits in the middle and at the end, the same generator state, and the
// same filter states after, over several designs and levels.
TEST(HalfBand, UpsamplingTwiceInOnePassGivesTwoPlainPassesBitsExactly) {
  for (const double transition : {kTransition, 0.3, 0.05, 0.2}) {
    HalfBand first{}, second{};
    first.design(transition, kStopbandDb);
    second.design(transition, kStopbandDb);
    HalfBand firstPlain = first, secondPlain = second;
    SCOPED_TRACE(first.count);
    SampleBuffer in, inPlain, mid, midPlain, out, outPlain;
    in.init(2, 64);
    inPlain.init(2, 64);
    mid.init(2, 128);
    midPlain.init(2, 128);
    out.init(2, 256);
    outPlain.init(2, 256);
    std::uint32_t noise = 4321u, noisePlain = 4321u, seed = 5u;
    for (int block = 0; block < 12; ++block) {
      const float scale = block % 3 == 0 ? 1.0f : (block % 3 == 1 ? 1e-3f : 1e-38f);
      for (int c = 0; c < 2; ++c) {
        for (int j = 0; j < 64; ++j) {
          seed = seed * 1664525u + 1013904223u;
          in.data[c][j] = inPlain.data[c][j] = scale * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
        }
      }
      HalfBand::upsampleTwice(first, second, in, mid, out, noise);
      firstPlain.upsamplePlain(inPlain, midPlain, noisePlain);
      secondPlain.upsamplePlain(midPlain, outPlain, noisePlain);
      ASSERT_EQ(noise, noisePlain);
      ASSERT_TRUE(sameBits(mid, midPlain, 128));
      ASSERT_TRUE(sameBits(out, outPlain, 256));
    }
    for (int c = 0; c < 2; ++c) {
      for (int k = 0; k < first.count; ++k) {
        EXPECT_EQ(first.x[c][k], firstPlain.x[c][k]);
        EXPECT_EQ(first.y[c][k], firstPlain.y[c][k]);
        EXPECT_EQ(second.y[c][k], secondPlain.y[c][k]);
      }
    }
  }
}

}  // namespace
}  // namespace vellamorn
