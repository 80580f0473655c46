#include "devices/mixer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "engine/device_list.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"
#include "song/device_catalog.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

using testing::connectCommand;
using testing::putDevice;
using testing::TestModulator;
using testing::TestSource;

// A voice-style list: sources in slots 0-3 with distinct levels per channel,
// the mixer of audio type `type` (as the registry builds it) under test as
// the output device in slot 32.
struct MixerRig {
  DeviceList list{kVoiceAudioLayout.capacity};
  TestSource* sources[4] = {};
  Mixer* mixer = nullptr;

  explicit MixerRig(int type = Mixer::kFourInputType, int inputs = 4) {
    list.setLayout(kVoiceAudioLayout);
    for (int i = 0; i < 4; ++i) {
      sources[i] = putDevice<TestSource>(list, i, TestSource::info(), true);
      sources[i]->left = float(i + 1);
      sources[i]->right = -0.5f * float(i + 1);
    }
    mixer = putDevice<Mixer>(list, 32, *builtinDevices().findType(false, type), true);
    for (int i = 0; i < inputs; ++i) list.connect(connectCommand(0, i, 0, 32, i));
  }
  void render() { list.renderAll(testing::blockContext()); }
  float out(int c, int j) const { return mixer->output(0).data[c][j]; }
};

TEST(Mixer, SumsItsInputsAtTheirLevels) {
  struct Case {
    float db[4];
    double gain[4];  // 10^(dB/20)
  };
  const Case cases[] = {
      {{0, 0, 0, 0}, {1, 1, 1, 1}},
      {{-6.0206f, 0, 20, -120}, {0.5, 1, 10, 1e-6}},
      {{-40, 6, -3, 0}, {0.01, 1.9952623, 0.70794578, 1}},
  };
  for (const Case& c : cases) {
    MixerRig rig;
    for (int i = 0; i < 4; ++i) rig.mixer->setParam(i + 1, c.db[i]);
    rig.render();
    double left = 0, right = 0;
    for (int i = 0; i < 4; ++i) {
      left += c.gain[i] * (i + 1);
      right += c.gain[i] * -0.5 * (i + 1);
    }
    for (int j = 0; j < 256; j += 51) {
      EXPECT_NEAR(rig.out(0, j), left, 2e-5 * std::abs(left)) << c.db[0] << " frame " << j;
      EXPECT_NEAR(rig.out(1, j), right, 2e-5 * std::abs(right)) << c.db[0] << " frame " << j;
    }
  }
  // At 0 dB without modulation the sum is exact.
  MixerRig unity;
  unity.render();
  for (int j = 0; j < 256; ++j) ASSERT_EQ(unity.out(0, j), 10.0f);
}

TEST(Mixer, AFourPointModulatorRampsTheGainBetweenItsControlFrames) {
  MixerRig rig(Mixer::kFourInputType, 1);
  rig.sources[0]->left = rig.sources[0]->right = 1.0f;
  DeviceList modulators{kChannelModulatorLayout.capacity};
  auto* lfo = putDevice<TestModulator>(modulators, 3, TestModulator::info(), false, 4);
  const float points[5] = {0.0f, 6.0f, -12.0f, 3.0f, -1.5f};  // frames 0, 64, 128, 192, 256
  for (int k = 0; k < 4; ++k) lfo->values[k] = points[k];
  lfo->endValue = points[4];
  lfo->publish();
  RouteCommand add{RouteCommand::Add, 32001, 2003000, 0, 2.0f};
  applyRouteToGroup(rig.mixer->group(0), add, modulators);
  rig.mixer->setParam(1, -6.0f);
  rig.render();

  for (int c = 0; c < 2; ++c) {
    for (int j = 0; j < 256; ++j) {
      const int k = j / 64;
      const double from = std::pow(10.0, (-6.0 + 2.0 * points[k]) / 20.0);
      const double to = std::pow(10.0, (-6.0 + 2.0 * points[k + 1]) / 20.0);
      const double expected = from + (to - from) * (j - 64 * k) / 64.0;
      // The running float gain gathers rounding of the order of the
      // segment's larger end over 64 additions.
      ASSERT_NEAR(rig.out(c, j), expected, 1e-5 * std::max(from, to)) << "channel " << c << " frame " << j;
    }
  }
}

TEST(Mixer, ReadsOnlyUpstreamInputsAndTheGainStageOnlyItsFirst) {
  // Mixer in slot 10 with ports to slot 3 (lower), 10 (itself) and 12.
  DeviceList list{kVoiceAudioLayout.capacity};
  list.setLayout(kVoiceAudioLayout);
  auto* low = putDevice<TestSource>(list, 3, TestSource::info(), true);
  auto* high = putDevice<TestSource>(list, 12, TestSource::info(), true);
  low->left = low->right = 1.0f;
  high->left = high->right = 100.0f;
  auto* mixer = putDevice<Mixer>(list, 10, kMixerDevice, true);
  list.connect(connectCommand(0, 3, 0, 10, 0));
  list.connect(connectCommand(0, 10, 0, 10, 1));
  list.connect(connectCommand(0, 12, 0, 10, 2));
  mixer->markReachable();
  const BlockContext context = testing::blockContext();
  list.renderAll(context);
  mixer->render(context);  // again, now that slot 12 has rendered too
  EXPECT_EQ(mixer->output(0).data[0][0], 1.0f);
  EXPECT_EQ(mixer->output(0).data[1][255], 1.0f);

  // Type 5: one input, one level, though all four ports and levels are set.
  MixerRig gain(Mixer::kGainStageType, 4);
  EXPECT_EQ(gain.mixer->inputCount(), 1);
  EXPECT_EQ(gain.mixer->groupCount(), 4);
  gain.mixer->setParam(1, 20.0f);
  for (int index = 2; index <= 4; ++index) gain.mixer->setParam(index, 0.0f);
  gain.render();
  EXPECT_NEAR(gain.out(0, 0), 10.0f, 1e-5);
  EXPECT_NEAR(gain.out(1, 0), -5.0f, 1e-5);
  // Nor does it ask the other ports whether they sound.
  for (TestSource* s : gain.sources) {
    s->soundingAnswer = true;
    s->clearSoundingLatch();
    s->soundingQuestions = 0;
  }
  gain.sources[0]->soundingAnswer = false;
  gain.mixer->clearSoundingLatch();
  EXPECT_FALSE(gain.mixer->isSounding(true));
  EXPECT_EQ(gain.sources[0]->soundingQuestions, 1);
  for (int i = 1; i < 4; ++i) EXPECT_EQ(gain.sources[i]->soundingQuestions, 0) << i;
}

TEST(Mixer, AnUnreachableMixerKeepsItsLastOutput) {
  MixerRig rig;
  rig.render();
  ASSERT_EQ(rig.out(0, 0), 10.0f);
  rig.mixer->clearReachable();
  rig.sources[0]->left = 50.0f;
  rig.render();
  EXPECT_EQ(rig.out(0, 0), 10.0f);
}

TEST(Mixer, SoundsWhileAnyUpstreamInputSoundsAndAsksThemAll) {
  DeviceList list{kVoiceAudioLayout.capacity};
  list.setLayout(kVoiceAudioLayout);
  putDevice<Mixer>(list, 32, kMixerDevice, true);
  list.updateSounding();
  EXPECT_FALSE(list.isSounding());  // unconnected

  MixerRig rig(Mixer::kFourInputType, 2);
  for (TestSource* s : rig.sources) s->soundingAnswer = false;
  rig.list.updateSounding();
  EXPECT_FALSE(rig.list.isSounding());

  rig.sources[0]->soundingAnswer = true;
  rig.sources[1]->soundingQuestions = 0;
  rig.list.updateSounding();
  EXPECT_TRUE(rig.list.isSounding());
  EXPECT_EQ(rig.sources[1]->soundingQuestions, 1);  // asked after input 0 said yes
  // The mixer latched its answer: within the same evaluation it answers at
  // once, also when not asked for the release, and asks no input again.
  rig.sources[0]->soundingAnswer = false;
  EXPECT_TRUE(rig.mixer->isSounding(true));
  EXPECT_TRUE(rig.mixer->isSounding(false));
  EXPECT_EQ(rig.sources[1]->soundingQuestions, 1);
}

}  // namespace
}  // namespace vellamorn
