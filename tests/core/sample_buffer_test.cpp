/*
 * Checks the block allocator's byte accounting and its zeroed, 16-byte aligned blocks with zeroed
 * guard bytes on both sides. It then checks SampleBuffer: zero-filled storage after init, addTo
 * summing over the source's own channel and frame counts, control steps reduced to powers of two,
 * and valueAt interpolating between control points and endValue. It also covers the fade-out ramp
 * and the denormal noise. The noise state is a caller-held word that runs on from one buffer to
 * the next, and the plain, four-lane and eight-lane forms must produce the same bits.
 */
#include "core/sample_buffer.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstddef>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "core/cpu_features.h"
#include "core/memory.h"
#include "core/out_of_memory.h"
#include "engine/noise_streams.h"

namespace vellamorn {
namespace {

TEST(Memory, ARefusedBlockSaysHowMuchTheBlocksCameTo) {
  // What the programs report when the system refuses: the bytes held and
  // the bytes asked for together, saturated rather than wrapped.
  const std::size_t before = heldBytes();
  // heldBytes may already be nonzero, so every check is made against the count read before this
  // block.
  void* kept = allocZeroed(1000);
  EXPECT_EQ(heldBytes(), before + 1000);
  const struct {
    std::size_t bytes;
    std::size_t asked;
  } cases[] = {{SIZE_MAX - 8, SIZE_MAX}, {SIZE_MAX, SIZE_MAX}};
  for (const auto& c : cases) {
    try {
      allocZeroed(c.bytes);
      ADD_FAILURE() << c.bytes << " bytes were handed out";
    } catch (const OutOfMemory& e) {
      EXPECT_EQ(e.askedBytes(), c.asked);
    }
    EXPECT_EQ(heldBytes(), before + 1000) << "a refused block is not held";
  }
  freeBlock(kept);
  EXPECT_EQ(heldBytes(), before);
}

TEST(Memory, BlocksStartZeroedWithZeroGuards) {
  auto* bytes = static_cast<unsigned char*>(allocZeroed(100));
  // Indexes -16 to 115 cover 16 guard bytes before the 100-byte block, the block itself, and 16
  // guard bytes after it.
  for (int i = -16; i < 116; ++i) EXPECT_EQ(bytes[i], 0) << "byte " << i;
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(bytes) % 16, 0u);
  freeBlock(bytes);
}

TEST(SampleBuffer, FreshBuffersReadZeroAndEmptyOnesProcessNothing) {
  SampleBuffer buffer;
  buffer.init(2, 256);
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < 256; ++j) ASSERT_EQ(buffer.data[c][j], 0.0f);

  SampleBuffer empty;
  EXPECT_EQ(empty.data[0], nullptr);
  EXPECT_EQ(empty.channels, 0);
  empty.clear();
  std::uint32_t state = kDenormalNoiseSeed;
  empty.addDenormalNoise(state);
  EXPECT_EQ(state, kDenormalNoiseSeed);  // no sample, no draw
  empty.fadeOut();
}

TEST(SampleBuffer, AddToUsesTheSourceCounts) {
  SampleBuffer mono;
  mono.init(1, 4);
  SampleBuffer stereo;
  stereo.init(2, 8);
  for (int j = 0; j < 4; ++j) mono.data[0][j] = float(j + 1);
  // Only the source's 4 frames of channel 0 are added, twice, so frame 3 becomes 4 + 4 = 8. Frame
  // 4 and channel 1 are beyond the mono source and stay 0.
  mono.addTo(stereo);
  mono.addTo(stereo);
  EXPECT_EQ(stereo.data[0][3], 8.0f);
  EXPECT_EQ(stereo.data[0][4], 0.0f);
  EXPECT_EQ(stereo.data[1][0], 0.0f);
}

struct ControlStepCase {
  float x;
  int step;
  int shift;
  int points;
};

TEST(SampleBuffer, ControlStepIsTheLargestPowerOfTwoNotAboveTheArgument) {
  // The step is capped at 256, so 300 gives 256. The shift is log2 of the step, and the point
  // count is 256 / step; for example, 100 gives step 64, shift 6 and 4 points.
  const ControlStepCase cases[] = {
      {256.0f, 256, 8, 1}, {300.0f, 256, 8, 1}, {1.9f, 1, 0, 256}, {1.0f, 1, 0, 256},
      {2.0f, 2, 1, 128},   {3.99f, 2, 1, 128},  {64.0f, 64, 6, 4}, {100.0f, 64, 6, 4},
      {128.0f, 128, 7, 2}, {255.0f, 128, 7, 2},
  };
  for (const auto& c : cases) {
    SampleBuffer buffer;
    buffer.init(1, 256);
    buffer.setControlStep(c.x);
    EXPECT_EQ(buffer.step, c.step) << c.x;
    EXPECT_EQ(buffer.stepShift, c.shift) << c.x;
    EXPECT_EQ(buffer.frames, c.points) << c.x;
  }
}

TEST(SampleBuffer, ValueAtInterpolatesBetweenPointsAndTheEndValue) {
  SampleBuffer buffer;
  buffer.init(1, 256);

  buffer.setControlStep(256);
  buffer.data[0][0] = 1.0f;
  buffer.endValue = 3.0f;
  EXPECT_EQ(buffer.valueAt(0), 1.0f);
  EXPECT_EQ(buffer.valueAt(128), 2.0f);
  // A single point sits at frame 0 and endValue at frame 256, so frame 64 lies a quarter of the
  // way: 1 + 0.25 x 2 = 1.5.
  EXPECT_EQ(buffer.valueAt(64), 1.5f);
  EXPECT_EQ(buffer.valueAt(256), 3.0f);

  buffer.setControlStep(64);  // points at frames 0, 64, 128, 192, then endValue
  const float points[] = {0.0f, 4.0f, -4.0f, 8.0f};
  for (int k = 0; k < 4; ++k) buffer.data[0][k] = points[k];
  buffer.endValue = 16.0f;
  EXPECT_EQ(buffer.valueAt(32), 2.0f);
  EXPECT_EQ(buffer.valueAt(64), 4.0f);
  // Frame 96 is halfway between 4 at frame 64 and -4 at frame 128, which gives 0. Frame 224 is
  // halfway between 8 at frame 192 and endValue 16, which gives 12.
  EXPECT_EQ(buffer.valueAt(96), 0.0f);
  EXPECT_EQ(buffer.valueAt(224), 12.0f);
  EXPECT_EQ(buffer.valueAt(256), 16.0f);

  buffer.setControlStep(1.9f);
  for (int k = 0; k < 256; ++k) buffer.data[0][k] = float(k) * 0.5f;
  buffer.endValue = -1.0f;
  // With a step of 1 every frame is its own point, so frame 255 reads its stored value rather than
  // endValue, and frame 17 reads 17 x 0.5.
  EXPECT_EQ(buffer.valueAt(255), buffer.data[0][255]);
  EXPECT_EQ(buffer.valueAt(17), 8.5f);
}

TEST(SampleBuffer, FadeOutRampsFromFullLevelToSilence) {
  SampleBuffer buffer;
  buffer.init(2, 256);
  for (int c = 0; c < 2; ++c)
    for (int j = 0; j < 256; ++j) buffer.data[c][j] = 2.0f;
  buffer.fadeOut();
  for (int c = 0; c < 2; ++c) {
    EXPECT_EQ(buffer.data[c][0], 2.0f);
    EXPECT_EQ(buffer.data[c][255], 0.0f);
    // The gain falls linearly from 1 at frame 0 to 0 at frame 255, so frame 128 keeps 127/255 of
    // its level.
    EXPECT_FLOAT_EQ(buffer.data[c][128], 2.0f * 127.0f / 255.0f);
    for (int j = 1; j < 256; ++j) ASSERT_LT(buffer.data[c][j], buffer.data[c][j - 1]);
  }
}

TEST(DenormalNoise, FollowsTheGeneratorFromItsSeed) {
  std::uint32_t state = kDenormalNoiseSeed;
  EXPECT_EQ(state, 0xBCE289u);
  SampleBuffer buffer;
  buffer.init(2, 1);
  // One frame of two channels takes two draws. The one-channel run below pins the state after a
  // single draw.
  buffer.addDenormalNoise(state);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(buffer.data[0][0]), 0x1E290000u);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(buffer.data[1][0]), 0x9E210000u);
  EXPECT_NEAR(buffer.data[0][0], 8.9468e-21f, 1e-25f);

  state = kDenormalNoiseSeed;
  SampleBuffer one;
  one.init(1, 1);
  one.addDenormalNoise(state);
  EXPECT_EQ(state, 0x36A9914Au);
}

TEST(DenormalNoise, EveryValueIsTinyAndTheStateRunsAcrossBuffers) {
  std::uint32_t state = kDenormalNoiseSeed;
  SampleBuffer a;
  a.init(2, 256);
  a.addDenormalNoise(state);
  int negative = 0;
  for (int c = 0; c < 2; ++c) {
    for (int j = 0; j < 256; ++j) {
      const float v = a.data[c][j];
      // Each magnitude lies in [2^-67, 2^-66). Across 512 draws a random sign should give about
      // 256 negatives, so the count must fall between 192 and 320.
      ASSERT_GE(std::abs(v), 0x1p-67f);
      ASSERT_LT(std::abs(v), 0x1p-66f);
      negative += v < 0;
    }
  }
  EXPECT_GT(negative, 192);
  EXPECT_LT(negative, 320);

  // The same 512 draws split over two buffers give the same values.
  state = kDenormalNoiseSeed;
  SampleBuffer left;
  left.init(1, 256);
  SampleBuffer right;
  right.init(1, 256);
  left.addDenormalNoise(state);
  // The state left by the first buffer seeds the second. The matches show that the whole of
  // channel 0 is drawn before channel 1.
  right.addDenormalNoise(state);
  for (int j = 0; j < 256; ++j) {
    ASSERT_EQ(left.data[0][j], a.data[0][j]);
    ASSERT_EQ(right.data[0][j], a.data[1][j]);
  }
}

}  // namespace
// The eight-lane generator against the one-sample loop: the same samples
// and the same final state for every frame count around the group of eight,
// one and two channels, and signal values it must not disturb.
TEST(DenormalNoise, BothLaneFormsMatchThePlainLoopBitForBit) {
  std::vector<bool> wideForms = {false};
  // The four-lane form is always tested; the eight-lane form is tested only when the CPU reports
  // AVX2.
  if (cpuHasAvx2()) wideForms.push_back(true);
  for (const bool avx2 : wideForms) {
    for (const int channels : {1, 2}) {
      // These counts sit on both sides of multiples of 4 and 8, and include 0, so every leftover
      // tail after the full lane groups is exercised.
      for (const int frames : {0, 1, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64, 95, 255, 256, 512}) {
        SCOPED_TRACE(std::to_string(channels) + " x " + std::to_string(frames) + (avx2 ? ", eight lanes" : ", four lanes"));
        SampleBuffer lanes;
        SampleBuffer plain;
        lanes.init(channels, frames);
        plain.init(channels, frames);
        for (int c = 0; c < channels; ++c) {
          for (int j = 0; j < frames; ++j) {
            const float v = j % 3 == 0 ? 0.0f : (j % 3 == 1 ? 0.25f * static_cast<float>(j) : -1e-30f);
            lanes.data[c][j] = v;
            plain.data[c][j] = v;
          }
        }
        // Offsetting the seed by the frame count makes each size start from a different state.
        std::uint32_t a = kDenormalNoiseSeed + static_cast<std::uint32_t>(frames);
        std::uint32_t b = a;
        // Three rounds check that the state carried out of one call still keeps the two forms in
        // step on the next call.
        for (int round = 0; round < 3; ++round) {
          lanes.addDenormalNoiseWith(a, avx2);
          plain.addDenormalNoisePlain(b);
          ASSERT_EQ(a, b);
          for (int c = 0; c < channels; ++c) {
            for (int j = 0; j < frames; ++j) {
              ASSERT_EQ(std::bit_cast<std::uint32_t>(lanes.data[c][j]), std::bit_cast<std::uint32_t>(plain.data[c][j]));
            }
          }
        }
      }
    }
  }
}

}  // namespace vellamorn
