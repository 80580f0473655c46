#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "engine/channel.h"
#include "engine/param_address.h"
#include "engine/voice.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

using testing::connectCommand;
using testing::createCommand;
using testing::putInEveryVoice;
using testing::TestGate;
using testing::TestSource;

// Every voice of a fresh channel carries source (slot 0) -> [gate (slot 1)]
// -> four-input mixer at 0 dB (slot 32), built through the channel's
// commands where a real class exists.
struct VoiceRig {
  testing::ChannelPtr channel = testing::makeChannel();
  std::vector<TestSource*> sources;
  std::vector<TestGate*> gates;
  SampleBuffer bus;

  explicit VoiceRig(bool withGate = false) {
    bus.init(2, 256);
    channel->pushDevice(createCommand(kVoiceAudioScope, 3, 32));
    channel->executeCommands();
    sources = putInEveryVoice<TestSource>(*channel, 0, TestSource::info());
    if (withGate) {
      gates = putInEveryVoice<TestGate>(*channel, 1, TestGate::info());
      channel->pushDevice(connectCommand(kVoiceAudioScope, 0, 0, 1, 0));
      channel->pushDevice(connectCommand(kVoiceAudioScope, 1, 0, 32, 0));
    } else {
      channel->pushDevice(connectCommand(kVoiceAudioScope, 0, 0, 32, 0));
    }
    channel->executeCommands();
  }
  Voice& voice(int i = 0) { return channel->voice(i); }
  // One block of voice 0 into a cleared bus.
  void render(bool fade = false) {
    bus.clear();
    voice().render(bus, fade, channel->blockContext());
  }
};

TEST(Voice, VelocityScalesTheOutputFromZeroToMinusFortyDecibels) {
  struct Case {
    int velocity;
    double db;  // velocity x 40 / 127 - 40
  };
  const Case cases[] = {{127, 0.0}, {0, -40.0}, {64, 64 * 40.0 / 127.0 - 40.0}, {1, 40.0 / 127.0 - 40.0}};
  for (const Case& c : cases) {
    VoiceRig rig;
    rig.sources[0]->left = 0.5f;
    rig.sources[0]->right = -0.25f;
    rig.voice().start(60, c.velocity, false);
    rig.render();
    // Frame 0 leaves the freshly reset DC blocker unchanged (up to its
    // denormal noise).
    const double expected = std::pow(10.0, c.db / 20.0);
    EXPECT_NEAR(rig.bus.data[0][0], 0.5 * expected, 1e-7) << c.velocity;
    EXPECT_NEAR(rig.bus.data[1][0], -0.25 * expected, 1e-7) << c.velocity;
    EXPECT_NEAR(20.0 * std::log10(rig.bus.data[0][0] / 0.5), c.db, 1e-5) << c.velocity;
  }
  EXPECT_EQ(Voice::velocityGain(127), 1.0f);
  EXPECT_EQ(Voice::velocityGain(0), 0.01f);
  EXPECT_NEAR(20.0 * std::log10(Voice::velocityGain(64)), -19.84, 0.01);
  testing::noise() = {};
}

TEST(Voice, AFadedBlockRampsLinearlyToSilenceAndIsAddedToTheBus) {
  VoiceRig rig;
  rig.sources[0]->left = rig.sources[0]->right = 1.0f;
  rig.sources[0]->alternate = true;  // passes the DC blocker almost unchanged
  rig.voice().start(60, 127, false);
  rig.bus.clear();
  for (int j = 0; j < 256; ++j) rig.bus.data[0][j] = 10.0f;
  rig.voice().render(rig.bus, true, rig.channel->blockContext());
  for (int j = 0; j < 256; ++j) {
    const double sign = (j & 1) ? -1.0 : 1.0;
    ASSERT_NEAR(rig.bus.data[0][j], 10.0 + sign * (255 - j) / 255.0, 2e-3) << j;
  }
  EXPECT_EQ(rig.bus.data[0][255], 10.0f);
  testing::noise() = {};
}

TEST(Voice, WithoutGlideThePitchIsTheNoteAcrossTheBlock) {
  VoiceRig rig;
  rig.voice().start(69, 100, false);
  rig.render();
  for (int i = 0; i <= 256; i += 16) EXPECT_EQ(rig.voice().pitch().valueAt(i), 69.0f) << i;
  EXPECT_EQ(rig.voice().pitch().frames, 1);
  testing::noise() = {};
}

TEST(Voice, AStraightGlideOfATenthOfASecondArrivesAfterEighteenBlocks) {
  VoiceRig rig;
  Voice& v = rig.voice();
  v.start(60, 100, true);
  rig.render();
  EXPECT_EQ(v.pitch().endValue, 60.0f);  // a gliding start stays on its note

  v.glideTo(72, 0.1f, 0.5f);
  const double stepPerBlock = 256.0 / 4410.0;  // of the interval, at 44100 Hz
  float previousEnd = 60.0f;
  for (int block = 1; block <= 20; ++block) {
    rig.render();
    EXPECT_EQ(v.pitch().valueAt(0), previousEnd) << block;
    const double expected = 60.0 + 12.0 * std::min(1.0, block * stepPerBlock);
    EXPECT_NEAR(v.pitch().endValue, expected, 2e-5) << block;
    if (block == 17) {
      EXPECT_LT(v.pitch().endValue, 72.0f);
    }
    if (block >= 18) {
      EXPECT_EQ(v.pitch().endValue, 72.0f) << block;
      EXPECT_EQ(v.glidePhase(), 1.0f);
    }
    previousEnd = v.pitch().endValue;
  }
  testing::noise() = {};
}

TEST(Voice, TheGlideCurvePassesThroughItsValueAtHalfTime) {
  // A glide of two blocks is half done after one.
  const float twoBlocks = 512.0f / 44100.0f;
  for (float k : {0.25f, 0.5f, 0.75f, 1.0f}) {
    VoiceRig rig;
    Voice& v = rig.voice();
    v.start(48, 100, true);
    v.glideTo(60, twoBlocks, k);
    rig.render();
    EXPECT_EQ(v.glidePhase(), 0.5f);
    EXPECT_NEAR(v.pitch().endValue, 48.0f + 12.0f * k, 1e-5) << k;
    EXPECT_NEAR(v.pitch().valueAt(128), 48.0f + 6.0f * k, 1e-5) << k;
    rig.render();
    EXPECT_EQ(v.pitch().endValue, 60.0f) << k;
  }
  // A glide time of 0 arrives within the first block.
  VoiceRig rig;
  rig.voice().start(48, 100, true);
  rig.voice().glideTo(55, 0.0f, 0.5f);
  rig.render();
  EXPECT_EQ(rig.voice().pitch().endValue, 55.0f);
  testing::noise() = {};
}

TEST(Voice, GlideCurvesAndTimesOutsideTheirRangeTakeTheNearestLimit) {
  // The curve's formula divides by zero or takes 0 x infinity outside
  // (0, 1]; there the glide takes the limit towards the nearer end, and a
  // time not above zero arrives at once. A glide of two blocks from 48 to
  // 60: the pitch after each block.
  const float twoBlocks = 512.0f / 44100.0f;
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    float time;
    float curve;
    float half;  // after the first block
    float end;   // after the second
  } cases[] = {
      {twoBlocks, 0.0f, 48.0f, 60.0f},     {twoBlocks, -1.0f, 48.0f, 60.0f},  {twoBlocks, -inf, 48.0f, 60.0f},
      {twoBlocks, nan, 48.0f, 60.0f},      {twoBlocks, 1e-40f, 48.0f, 60.0f}, {twoBlocks, 2.0f, 60.0f, 60.0f},
      {twoBlocks, 1e30f, 60.0f, 60.0f},    {twoBlocks, inf, 60.0f, 60.0f},    {0.0f, 0.0f, 60.0f, 60.0f},
      {-1.0f, 0.5f, 60.0f, 60.0f},         {nan, 0.0f, 60.0f, 60.0f},         {-inf, 1.0f, 60.0f, 60.0f},
      {inf, 0.5f, 48.0f, 48.0f},           {1e30f, 0.0f, 48.0f, 48.0f},       {1e-40f, 0.3f, 60.0f, 60.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "time " << c.time << ", curve " << c.curve);
    VoiceRig rig;
    Voice& v = rig.voice();
    v.start(48, 100, true);
    v.glideTo(60, c.time, c.curve);
    rig.render();
    EXPECT_EQ(v.pitch().endValue, c.half);
    EXPECT_TRUE(std::isfinite(v.pitch().valueAt(128)));
    rig.render();
    EXPECT_EQ(v.pitch().endValue, c.end);
  }
  // The limits are those of the formula: a curve just inside either end
  // glides close to them.
  EXPECT_LT(Voice::glideShape(0.5f, 1e-6f), 1e-5f);
  EXPECT_GT(Voice::glideShape(0.5f, 1.0f - 1e-6f), 0.99999f);
  testing::noise() = {};
}

TEST(Voice, AnEndlessGraphIsBusyWhileHeldAndAnEnvelopedOneUntilSilent) {
  VoiceRig endless;
  Voice& e = endless.voice();
  EXPECT_FALSE(e.isSelfEnding());
  EXPECT_FALSE(e.isBusy());
  e.start(60, 100, false);
  endless.render();
  EXPECT_TRUE(e.isBusy());
  e.release();
  EXPECT_FALSE(e.isBusy());  // cut at once

  VoiceRig enveloped(true);
  Voice& v = enveloped.voice();
  EXPECT_TRUE(v.isSelfEnding());
  v.start(60, 100, false);
  enveloped.render();
  v.release();
  EXPECT_EQ(enveloped.gates[0]->noteOffs, 1);
  EXPECT_TRUE(v.isBusy());
  enveloped.render();
  EXPECT_TRUE(v.isBusy());
  enveloped.gates[0]->ringing = false;  // the envelope has decayed
  EXPECT_TRUE(v.isBusy());              // known only after the next render
  enveloped.render();
  EXPECT_FALSE(v.isBusy());

  // A release of a voice that is not held reaches no device.
  v.release();
  EXPECT_EQ(enveloped.gates[0]->noteOffs, 1);
  EXPECT_EQ(enveloped.sources[0]->noteOffs, 1);
  testing::noise() = {};
}

TEST(Voice, RestartingResetsTheDcBlockerAndTheGlideAndRetriggersEveryDevice) {
  VoiceRig rig;
  Voice& v = rig.voice();
  rig.sources[0]->left = rig.sources[0]->right = 1.0f;
  v.start(60, 100, true);
  v.glideTo(67, 1.0f, 0.5f);
  rig.render();
  ASSERT_NE(v.dcBlocker().state[0], 0.0f);
  ASSERT_GT(v.glidePhase(), 0.0f);

  v.start(62, 90, false);
  EXPECT_EQ(rig.sources[0]->noteOns, 2);
  EXPECT_EQ(v.dcBlocker().state[0], 0.0f);
  EXPECT_EQ(v.dcBlocker().state[1], 0.0f);
  EXPECT_FALSE(v.isGliding());
  EXPECT_EQ(v.glidePhase(), 0.0f);
  EXPECT_EQ(v.glideStart(), 62.0f);
  EXPECT_EQ(v.glideValue(), 62.0f);
  EXPECT_EQ(v.note(), 62);
  EXPECT_EQ(v.velocity(), 90);
  EXPECT_TRUE(v.isHeld());
  testing::noise() = {};
}

}  // namespace
}  // namespace vellamorn
