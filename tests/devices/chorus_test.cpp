#include "devices/chorus.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/fast_math.h"
#include "tests/devices/effect_rig.h"

namespace vellamorn {
namespace {

using testing::EffectRig;

struct ChorusRig : EffectRig<Chorus> {
  ChorusRig() : EffectRig<Chorus>(11) { connect(0, 1); }
  void set(int index, float value) { device->setParam(index, value); }
  // Delay of tap v of side c at the end of the last block, seconds.
  double tapDelay(int c, int v) const { return device->tapDelay(c, v); }
};

TEST(Chorus, ASingleStillTapEchoesAfterItsDelayClampedTo10To190Ms) {
  struct Case {
    float baseDelay;
    double frames;  // where the echo's centre of mass lies
  };
  for (const Case& c : {Case{0.001f, 441.0}, Case{0.05f, 2205.0}, Case{0.12f, 5292.0}, Case{0.5f, 0.19f * 44100.0}}) {
    ChorusRig rig;
    rig.set(1, 1);
    rig.set(2, c.baseDelay);
    rig.set(8, -200.0f);
    rig.a->left = testing::impulse(256);
    const std::vector<float> out = rig.run(40);
    double mass = 0.0;
    double moment = 0.0;
    for (std::size_t n = 0; n < out.size(); ++n) {
      mass += out[n];
      moment += out[n] * static_cast<double>(n);
    }
    EXPECT_NEAR(mass, 1.0, 1e-5) << c.baseDelay;
    EXPECT_NEAR(moment / mass, c.frames, 0.01) << c.baseDelay;
  }
}

TEST(Chorus, SweptTapsStayWithinTheirLimitsAcrossTheLineWrap) {
  // A 3 Hz sweep of +-150 ms around 100 ms with drift: every tap is held to
  // 10-190 ms, including when the write position wraps every 64 blocks, and
  // a free-running sweep never jumps by more than it moves in a block.
  ChorusRig rig;
  rig.set(1, 4);
  rig.set(2, 0.1f);
  rig.set(3, 0.15f);
  rig.set(4, 3.0f);
  rig.set(5, 1.0f);
  rig.set(6, 0.5f);
  rig.set(7, 0.2f);
  rig.a->left = rig.a->right = testing::sine(300.0, 0.5, 256 * 200);
  double lowest = 1.0;
  double highest = 0.0;
  double previous[2][4] = {};
  for (int block = 0; block < 200; ++block) {
    rig.run(1);
    for (int c = 0; c < 2; ++c) {
      for (int v = 0; v < 4; ++v) {
        const double d = rig.tapDelay(c, v);
        lowest = std::min(lowest, d);
        highest = std::max(highest, d);
        // 3 Hz x 0.15 s x 2 pi: at most about 17 ms of change per block.
        if (block > 0) {
          EXPECT_LT(std::fabs(d - previous[c][v]), 0.02) << block;
        }
        previous[c][v] = d;
      }
    }
  }
  EXPECT_NEAR(lowest, 0.01, 1e-5);
  EXPECT_NEAR(highest, 0.19, 1e-5);
}

TEST(Chorus, NoTapsLeaveTheDrySignalAtItsLevel) {
  ChorusRig rig;
  rig.set(1, 0);
  rig.set(8, -6.0f);
  rig.set(9, 0.0f);
  rig.a->left = testing::sine(440.0, 0.8, 2048);
  rig.a->right = testing::sine(660.0, 0.8, 2048);
  std::vector<float> right;
  const std::vector<float> left = rig.run(8, &right);
  const float g = dbToGain(-6.0f);
  for (std::size_t n = 0; n < 2048; ++n) {
    ASSERT_EQ(left[n], g * rig.a->left[n]) << n;
    ASSERT_EQ(right[n], g * rig.a->right[n]) << n;
  }
}

TEST(Chorus, SidesMatchWithoutStereoOffsetAcrossEveryReset) {
  // The same signal on both sides and no stereo offset: both sides read the
  // same taps, so they stay identical to the bit, also in the blocks after
  // the taps were placed anew (construction, a change of the tap count).
  ChorusRig rig;
  rig.set(1, 3);
  rig.set(2, 0.02f);
  rig.set(3, 0.005f);
  rig.set(4, 0.7f);
  rig.set(5, 1.0f);
  rig.set(7, 0.1f);
  rig.a->left = rig.a->right = testing::sine(523.0, 0.5, 256 * 40);
  for (int pass = 0; pass < 2; ++pass) {
    std::vector<float> right;
    const std::vector<float> left = rig.run(20, &right);
    for (std::size_t n = 0; n < left.size(); ++n) ASSERT_EQ(left[n], right[n]) << "pass " << pass << " frame " << n;
    rig.set(1, 2);
  }
}

TEST(Chorus, StereoOffsetMovesTheSidesApartByHalfASpacing) {
  // Four taps spread over the whole cycle, offset 0.5: the left side's taps
  // sit half a tap spacing (pi/4) behind, the right side's half ahead, of
  // the unshifted phases.
  ChorusRig rig;
  rig.set(1, 4);
  rig.set(2, 0.05f);
  rig.set(3, 0.01f);
  rig.set(5, 1.0f);
  rig.set(6, 0.5f);
  rig.run(1);
  const double phi = rig.device->lfoPhase();
  for (int v = 0; v < 4; ++v) {
    for (int c = 0; c < 2; ++c) {
      const double sigma = c == 0 ? -1.0 : 1.0;
      const double expected = 0.05 + 0.01 * std::sin((v + 0.5 * sigma) * testing::kPi / 2.0 + phi);
      EXPECT_NEAR(rig.tapDelay(c, v), expected, 2e-6) << c << " " << v;
    }
  }
}

TEST(Chorus, SizingAgainReplacesTheLineWithAnEmptyOne) {
  // The rig sized the line once; sizing it again while an echo is on its way
  // replaces it (the sanitizer build reports a leak or a double release
  // here), the echo never arrives, and a new impulse echoes as before.
  ChorusRig rig;
  rig.set(1, 1);
  rig.set(2, 0.05f);  // 2205 frames
  rig.set(8, -200.0f);
  rig.a->left = testing::impulse(256);
  rig.run(4);  // 1024 frames: the echo is still on its way
  for (int sizing = 0; sizing < 2; ++sizing) {
    rig.device->setSampleRate(44100.0f);
    const std::vector<float> emptied = rig.run(40);
    for (float v : emptied) ASSERT_EQ(v, 0.0f) << sizing;
    rig.a->position = 0;
    const std::vector<float> out = rig.run(12);
    EXPECT_NEAR(out[2205], 1.0f, 1e-6) << sizing;
    EXPECT_NEAR(rig.tapDelay(0, 0), 0.05, 1e-6) << sizing;
  }
}

TEST(Chorus, SilentAndQuietWhenUnplugged) {
  ChorusRig rig;
  rig.disconnect(0);
  rig.device->output(0).data[0][5] = 1.0f;
  const std::vector<float> out = rig.run(2);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  EXPECT_FALSE(rig.device->isSounding(true));
  EXPECT_FLOAT_EQ(rig.device->ownTailTime(rig.context), 0.2f);
}

}  // namespace
}  // namespace vellamorn
