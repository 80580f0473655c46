#include "devices/ring_modulator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "engine/modulation.h"
#include "tests/devices/effect_rig.h"

namespace vellamorn {
namespace {

using testing::EffectRig;
using testing::toneAt;

struct RingRig : EffectRig<RingModulator> {
  RingRig(float productDb, float aDb, float bDb) : EffectRig<RingModulator>(14) {
    device->setParam(1, productDb);
    device->setParam(2, aDb);
    device->setParam(3, bDb);
  }
};

// Frequencies on whole cycles of a 8192-frame window, so each tone's
// amplitude reads off exactly.
constexpr double kBinHz = 44100.0 / 8192.0;

TEST(RingModulator, MixesBothInputsAndTheirProductAtTheirLevels) {
  // A: 0.5 at bin 82 (441 Hz); B: 0.4 at bin 186 (1001 Hz). Their product
  // holds 0.1 at the difference and at the sum frequency.
  struct Case {
    float productDb, aDb, bDb;
  };
  const double fa = 82 * kBinHz;
  const double fb = 186 * kBinHz;
  for (const Case& c : {Case{0, 0, 0}, Case{6, -6, -200}, Case{-200, 0, 3}, Case{-3, 2, -1}}) {
    RingRig rig(c.productDb, c.aDb, c.bDb);
    rig.connect(0, 1);
    rig.connect(1, 2);
    rig.a->left = rig.a->right = testing::sine(fa, 0.5, 256 * 48);
    rig.b->left = rig.b->right = testing::sine(fb, 0.4, 256 * 48);
    std::vector<float> right;
    const std::vector<float> left = rig.run(48, &right);
    const double gA = std::pow(10.0, c.aDb / 20.0);
    const double gB = std::pow(10.0, c.bDb / 20.0);
    const double gP = std::pow(10.0, c.productDb / 20.0);
    for (const std::vector<float>* side : {&left, static_cast<const std::vector<float>*>(&right)}) {
      SCOPED_TRACE(::testing::Message() << c.productDb << " " << c.aDb << " " << c.bDb);
      EXPECT_NEAR(std::abs(toneAt(*side, fa, 2048, 8192)), 0.5 * gA, 1e-3);
      EXPECT_NEAR(std::abs(toneAt(*side, fb, 2048, 8192)), 0.4 * gB, 1e-3);
      EXPECT_NEAR(std::abs(toneAt(*side, fb - fa, 2048, 8192)), 0.1 * gP, 1e-3);
      EXPECT_NEAR(std::abs(toneAt(*side, fb + fa, 2048, 8192)), 0.1 * gP, 1e-3);
    }
  }
}

TEST(RingModulator, TheProductIsFormedAtTwiceTheRate) {
  // 15 kHz times 12 kHz: the sum tone at 27 kHz lies above the Nyquist
  // frequency and is removed instead of folding back to 17.1 kHz; the
  // difference tone at 3 kHz passes.
  const double fa = 2786 * kBinHz;  // 14998 Hz
  const double fb = 2229 * kBinHz;  // 12000 Hz
  RingRig rig(0, -200, -200);
  rig.connect(0, 1);
  rig.connect(1, 2);
  rig.a->left = testing::sine(fa, 0.9, 256 * 48);
  rig.b->left = testing::sine(fb, 0.9, 256 * 48);
  const std::vector<float> y = rig.run(48);
  const double difference = std::abs(toneAt(y, fa - fb, 2048, 8192));
  const double folded = std::abs(toneAt(y, 44100.0 - (fa + fb), 2048, 8192));
  EXPECT_NEAR(difference, 0.405, 0.005);
  EXPECT_LT(testing::toDb(folded / difference), -70.0);
}

TEST(RingModulator, OneInputPassesAloneAndNoneGivesSilence) {
  RingRig rig(20, 0, 0);
  rig.device->output(0).data[0][3] = 1.0f;
  const std::vector<float> silent = rig.run(2);
  for (float v : silent) ASSERT_EQ(v, 0.0f);
  EXPECT_FALSE(rig.device->isSounding(true));

  // Only B: the product is absent however loud its level.
  rig.connect(1, 2);
  rig.b->left = testing::sine(1000.0, 0.5, 256 * 48);
  const std::vector<float> y = rig.run(46);
  EXPECT_NEAR(std::abs(toneAt(y, 1000.0, 2048, 4410)), 0.5, 1e-3);
  double rest = 0.0;
  for (double hz : {2000.0, 0.0}) rest += std::abs(toneAt(y, hz, 2048, 4410));
  EXPECT_LT(rest, 1e-4);
  EXPECT_TRUE(rig.device->isSounding(true));

  // The silent blocks left the filters standing still: a fresh ring
  // modulator fed the same samples of B from its first block gives the same
  // output to the bit. (B played its first two blocks while unconnected.)
  RingRig fresh(20, 0, 0);
  fresh.connect(1, 2);
  fresh.b->left.assign(rig.b->left.begin() + 2 * 256, rig.b->left.end());
  const std::vector<float> reference = fresh.run(46);
  for (std::size_t n = 0; n < y.size(); ++n) ASSERT_EQ(y[n], reference[n]) << n;
}

TEST(RingModulator, LevelsGlideAcrossEachSegment) {
  // Group 1 takes A from 0 dB to -20 dB at the end of the second block, four
  // points a block: A's gain ramps linearly in gain per double-rate sample,
  // landing on 0.1 at the block's end and staying there.
  RingRig rig(-200, 0, -200);
  rig.connect(0, 1);
  DeviceList modulators{kChannelModulatorLayout.capacity};
  modulators.setLayout(kChannelModulatorLayout);
  auto* mod = testing::putDevice<testing::TestModulator>(modulators, 0, testing::TestModulator::info(), false, 4);
  applyRouteToGroup(rig.device->group(1), testing::addRoute(1005002, 2000000, -20.0f), modulators);
  rig.a->left = std::vector<float>(256 * 8, 1.0f);
  mod->publish();
  rig.run(4);  // the filters settle on the constant
  for (int k = 0; k < 4; ++k) mod->values[k] = 0.25f * k;
  mod->endValue = 1.0f;
  mod->publish();
  const std::vector<float> gliding = rig.run(1);
  for (int k = 0; k < 4; ++k) mod->values[k] = 1.0f;
  mod->publish();
  const std::vector<float> after = rig.run(2);
  // The gain falls from 1 to 0.1 along four straight steps of dB-spaced
  // points; the filters smear it only over a few frames.
  for (int k = 0; k <= 4; ++k) {
    const double expected = std::pow(10.0, -20.0 * 0.25 * k / 20.0);
    if (k > 0 && k < 4) {
      EXPECT_NEAR(gliding[64 * k], expected, 0.03) << k;
    }
  }
  EXPECT_NEAR(after[255], 0.1, 1e-3);
}

}  // namespace
}  // namespace vellamorn
