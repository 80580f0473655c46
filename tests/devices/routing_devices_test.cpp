#include <gtest/gtest.h>

#include "devices/stereo_splitter.h"
#include "devices/stereo_width.h"
#include "devices/voice_bus.h"
#include "engine/device_list.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

using testing::connectCommand;
using testing::putDevice;
using testing::TestModulator;
using testing::TestSource;

// Each class under test as the patch declares it.
template <class T>
const DeviceInfo& declaration();
template <>
const DeviceInfo& declaration<StereoSplitter>() {
  return kStereoSplitterDevice;
}
template <>
const DeviceInfo& declaration<StereoWidth>() {
  return kStereoWidthDevice;
}

// A channel-style list: a stereo source in slot 1 and the device under test
// in slot 5, with probes reading its outputs.
template <class T>
struct RoutingRig {
  DeviceList list{kChannelAudioLayout.capacity};
  TestSource* source = nullptr;
  T* device = nullptr;

  RoutingRig() {
    list.setLayout(kChannelAudioLayout);
    source = putDevice<TestSource>(list, 1, TestSource::info(), false);
    source->left = 0.75f;
    source->right = -0.25f;
    device = putDevice<T>(list, 5, declaration<T>(), false);
  }
  void connect() { list.connect(connectCommand(1, 1, 0, 5, 0)); }
  void render() { list.renderAll(testing::blockContext()); }
  float out(int output, int c, int j) const { return device->output(output).data[c][j]; }
};

TEST(VoiceBus, AlwaysSoundsAndLeavesItsBufferToTheChannel) {
  DeviceList list{kChannelAudioLayout.capacity};
  list.setLayout(kChannelAudioLayout);
  auto* bus = putDevice<VoiceBus>(list, 0, kVoiceBusDevice, false);
  EXPECT_EQ(bus->inputCount(), 0);
  EXPECT_EQ(bus->groupCount(), 0);
  EXPECT_TRUE(bus->isSounding(false));
  bus->output(0).data[1][7] = 0.5f;
  bus->render(testing::blockContext());
  EXPECT_EQ(bus->output(0).data[1][7], 0.5f);
  // A chain that reaches it never reports silence.
  auto* out = putDevice<VoiceBus>(list, 29, kVoiceBusDevice, false);
  list.updateSounding();
  EXPECT_TRUE(list.isSounding());
  EXPECT_EQ(list.output(), out);
}

TEST(StereoSplitter, PutsEachSideOnItsOwnOutput) {
  RoutingRig<StereoSplitter> rig;
  for (int o = 0; o < 2; ++o)
    for (int c = 0; c < 2; ++c) rig.device->output(o).data[c][3] = 9.0f;
  rig.render();  // unconnected: both outputs silent
  for (int o = 0; o < 2; ++o)
    for (int c = 0; c < 2; ++c) EXPECT_EQ(rig.out(o, c, 3), 0.0f);

  rig.connect();
  rig.render();
  for (int j : {0, 128, 255}) {
    EXPECT_EQ(rig.out(0, 0, j), 0.75f);
    EXPECT_EQ(rig.out(0, 1, j), 0.0f);
    EXPECT_EQ(rig.out(1, 0, j), 0.0f);
    EXPECT_EQ(rig.out(1, 1, j), -0.25f);
  }
  EXPECT_EQ(rig.device->outputCount(), 2);
  EXPECT_EQ(rig.device->groupCount(), 1);
}

TEST(StereoWidth, ScalesTheDifferenceBetweenTheChannels) {
  struct Case {
    float width;
    float left, right;  // expected for the input (0.75, -0.25)
  };
  const Case cases[] = {
      {0.5f, 0.75f, -0.25f},  // unchanged
      {0.0f, 0.25f, 0.25f},   // mono: both the mid
      {1.0f, 1.25f, -0.75f},  // 1.5 L - 0.5 R and 1.5 R - 0.5 L
      {1.6f, 1.25f, -0.75f},  // held at 1
      {-2.0f, 0.25f, 0.25f},  // held at 0
  };
  for (const Case& c : cases) {
    RoutingRig<StereoWidth> rig;
    rig.connect();
    rig.device->setParam(1, c.width);
    rig.render();
    for (int j : {0, 255}) {
      EXPECT_NEAR(rig.out(0, 0, j), c.left, 1e-7) << c.width;
      EXPECT_NEAR(rig.out(0, 1, j), c.right, 1e-7) << c.width;
    }
  }
  // A left-only signal at width 0 lands half on each side.
  RoutingRig<StereoWidth> mono;
  mono.source->right = 0.0f;
  mono.connect();
  mono.render();
  EXPECT_EQ(mono.out(0, 0, 10), 0.375f);
  EXPECT_EQ(mono.out(0, 1, 10), 0.375f);
}

TEST(StereoWidth, TheModulatedWidthGlidesAndCarriesOver) {
  RoutingRig<StereoWidth> rig;
  DeviceList modulators{kChannelModulatorLayout.capacity};
  auto* lfo = putDevice<TestModulator>(modulators, 4, TestModulator::info(), false, 1);
  applyRouteToGroup(rig.device->group(0), RouteCommand{RouteCommand::Add, 1005001, 2004000, 0, 1.0f},
                    modulators);
  rig.source->left = 1.0f;
  rig.source->right = 0.0f;  // left = 0.5 + g, right = 0.5 - g
  rig.connect();
  rig.device->setParam(1, 0.5f);
  lfo->values[0] = -0.5f;  // width 0 at frame 0
  lfo->endValue = 0.5f;    // width 1 at frame 256
  lfo->publish();
  rig.render();
  EXPECT_NEAR(rig.out(0, 0, 0), 0.5f, 1e-6);
  EXPECT_NEAR(rig.out(0, 0, 128), 1.0f, 1e-6);
  EXPECT_NEAR(rig.out(0, 1, 128), 0.0f, 1e-6);

  // Next block: the modulator says width 0 again, yet the ramp goes on from
  // width 1 towards it.
  lfo->values[0] = -0.5f;
  lfo->endValue = -0.5f;
  lfo->publish();
  rig.render();
  EXPECT_NEAR(rig.out(0, 0, 0), 1.5f, 1e-6);
  EXPECT_NEAR(rig.out(0, 0, 128), 1.0f, 1e-6);
  // A note restarts it at the exact width.
  rig.device->noteOn(60, 1);
  rig.render();
  EXPECT_NEAR(rig.out(0, 0, 0), 0.5f, 1e-6);
}

TEST(StereoSplitterAndWidth, SoundOnlyWhenAskedForTheRelease) {
  RoutingRig<StereoSplitter> split;
  EXPECT_FALSE(split.device->isSounding(true));  // unconnected
  split.connect();
  split.device->clearSoundingLatch();
  EXPECT_FALSE(split.device->isSounding(false));
  EXPECT_TRUE(split.device->isSounding(true));

  RoutingRig<StereoWidth> width;
  width.connect();
  width.device->clearSoundingLatch();
  width.source->clearSoundingLatch();
  width.source->soundingAnswer = false;
  EXPECT_FALSE(width.device->isSounding(true));
}

}  // namespace
}  // namespace vellamorn
