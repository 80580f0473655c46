#include <gtest/gtest.h>

#include <cmath>

#include "devices/crossfade_law.h"
#include "devices/crossfader.h"
#include "devices/panner.h"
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

// The law written out from its definition: the parabola through 0 at 0,
// 10^(Lc/20) at 0.5 and 1 at 1, clamped, with Lc = -1.5 dB per law number.
double lawReference(int law, double x) {
  const double centre = std::pow(10.0, -1.5 * law / 20.0);
  const double shape = 2.0 - 4.0 * centre;
  const double c = std::clamp(x, 0.0, 1.0);
  return std::clamp(shape * c * c + (1.0 - shape) * c, 0.0, 1.0);
}

// The five laws' shapes and the panner's compensations 1 / 10^(Lc/20).
// Exact: the power is taken in double precision and only the result is
// rounded to float (a float power gives different last bits from law 2 on).
constexpr float kShapes[5] = {-2.0f, -1.3655806f, -0.83178312f, -0.38264859f, -0.0047489344f};
constexpr float kCompensations[5] = {1.0f, 1.1885022f, 1.4125376f, 1.678804f, 1.9952623f};

TEST(CrossfadeLaw, ShapesOfTheFiveLaws) {
  for (int n = 0; n < 5; ++n) {
    EXPECT_EQ(crossfadeLawShape(n), kShapes[n]) << n;
    EXPECT_EQ(static_cast<float>(1.0 / crossfadeCentreGain(n)), kCompensations[n]) << n;
    for (double x : {-0.3, 0.0, 0.1, 0.25, 0.5, 0.8, 1.0, 1.7}) {
      EXPECT_NEAR(crossfadeLaw(crossfadeLawShape(n), float(x)), lawReference(n, x), 2e-7) << n << " at " << x;
    }
  }
  // Before a law is chosen the shape is 0: a straight line.
  EXPECT_EQ(crossfadeLaw(0.0f, 0.3f), 0.3f);
}

// Each class under test as the patch declares it.
template <class T>
const DeviceInfo& declaration();
template <>
const DeviceInfo& declaration<Panner>() {
  return kPannerDevice;
}
template <>
const DeviceInfo& declaration<Crossfader>() {
  return kCrossfaderDevice;
}

// A voice-style list with one or two stereo sources feeding the device under
// test in slot 32.
template <class T>
struct LawRig {
  DeviceList list{kVoiceAudioLayout.capacity};
  DeviceList modulators{kChannelModulatorLayout.capacity};
  TestSource* a = nullptr;
  TestSource* b = nullptr;
  T* device = nullptr;
  TestModulator* lfo = nullptr;

  LawRig() {
    list.setLayout(kVoiceAudioLayout);
    a = putDevice<TestSource>(list, 0, TestSource::info(), true);
    b = putDevice<TestSource>(list, 1, TestSource::info(), true);
    device = putDevice<T>(list, 32, declaration<T>(), true);
  }
  void connect(int from, int input) { list.connect(connectCommand(0, from, 0, 32, input)); }
  // A one-point modulator on the position, at depth 1.
  void modulate() {
    lfo = putDevice<TestModulator>(modulators, 2, TestModulator::info(), false, 1);
    applyRouteToGroup(device->group(0), RouteCommand{RouteCommand::Add, 32001, 2002000, 0, 1.0f},
                      modulators);
  }
  void setModulation(float atStart, float atEnd) {
    lfo->values[0] = atStart;
    lfo->endValue = atEnd;
    lfo->publish();
  }
  void render() { list.renderAll(testing::blockContext()); }
  float out(int c, int j) const { return device->output(0).data[c][j]; }
};

TEST(Panner, ALawIndexIsTruncatedAndSetsItsShapeAndCompensationExactly) {
  // A unit input shows each side's gain at frame 0 to the bit: the law's
  // value at the position times the compensation, both in float.
  for (int n = 0; n < 5; ++n) {
    LawRig<Panner> rig;
    rig.a->left = rig.a->right = 1.0f;
    rig.connect(0, 0);
    rig.device->setParam(2, float(n) + 0.9f);  // truncated to n
    for (float pan : {0.0f, 0.25f, 0.8f}) {
      rig.device->setParam(1, pan);
      rig.device->noteOn(60, 100);  // start the gains at their exact values
      rig.render();
      EXPECT_EQ(rig.out(0, 0), crossfadeLaw(kShapes[n], 1.0f - pan) * kCompensations[n]) << n << " at " << pan;
      EXPECT_EQ(rig.out(1, 0), crossfadeLaw(kShapes[n], pan) * kCompensations[n]) << n << " at " << pan;
    }
  }
}

TEST(Panner, GainsFollowTheLawRaisedByItsCompensation) {
  struct Case {
    int law;
    float pan;
    double left, right;
  };
  const Case cases[] = {
      {2, 0.5f, 1.0, 1.0},  // -3 dB law: unity at the centre
      {2, 0.0f, 1.4125376, 0.0},
      {2, 1.0f, 0.0, 1.4125376},
      {0, 0.5f, 1.0, 1.0},
      {4, 0.5f, 1.0, 1.0},
      {4, 0.0f, 1.9952623, 0.0},
      {2, 0.25f, lawReference(2, 0.75) * 1.4125376, lawReference(2, 0.25) * 1.4125376},
      {1, -0.3f, 1.1885022, 0.0},  // clamped to the left
  };
  for (const Case& c : cases) {
    LawRig<Panner> rig;
    rig.a->left = 1.0f;
    rig.a->right = -2.0f;
    rig.connect(0, 0);
    rig.device->setParam(1, c.pan);
    rig.device->setParam(2, float(c.law));
    rig.render();
    for (int j : {0, 100, 255}) {
      EXPECT_NEAR(rig.out(0, j), c.left, 1e-6) << c.law << " " << c.pan;
      EXPECT_NEAR(rig.out(1, j), -2.0 * c.right, 2e-6) << c.law << " " << c.pan;
    }
  }
}

TEST(Panner, StaysSilentUntilALawIsChosenOrWithoutAnInput) {
  LawRig<Panner> rig;
  rig.a->left = rig.a->right = 1.0f;
  rig.connect(0, 0);
  rig.device->setParam(1, 0.5f);
  rig.render();
  EXPECT_EQ(rig.out(0, 0), 0.0f);
  EXPECT_EQ(rig.out(1, 128), 0.0f);

  LawRig<Panner> open;
  open.device->setParam(2, 2.0f);
  for (int j = 0; j < 256; ++j) open.device->output(0).data[0][j] = 5.0f;
  open.render();
  EXPECT_EQ(open.out(0, 0), 0.0f);
  // The restart is kept for the first connected render: its gains start at
  // their exact values (position 0: all left) instead of gliding up from 0.
  open.a->left = open.a->right = 1.0f;
  open.connect(0, 0);
  open.render();
  EXPECT_EQ(open.out(0, 0), crossfadeLaw(kShapes[2], 1.0f) * kCompensations[2]);
  EXPECT_EQ(open.out(1, 0), 0.0f);
}

TEST(Panner, GainsCarryOverBetweenBlocksAndRestartOnANote) {
  LawRig<Panner> rig;
  rig.a->left = rig.a->right = 1.0f;
  rig.connect(0, 0);
  rig.modulate();
  rig.device->setParam(1, 0.5f);
  rig.device->setParam(2, 2.0f);
  const double comp = 1.4125376;
  // Block 1: the position moves from 0.5 to 1.0.
  rig.setModulation(0.0f, 0.5f);
  rig.render();
  EXPECT_NEAR(rig.out(1, 0), 1.0, 1e-6);
  EXPECT_NEAR(rig.out(1, 128), (1.0 + comp) / 2, 1e-5);  // linear in gain
  // Block 2: the modulator jumps back to the centre, but the gains go on
  // from where block 1 left them.
  rig.setModulation(0.0f, 0.0f);
  rig.render();
  EXPECT_NEAR(rig.out(1, 0), comp, 1e-5);
  EXPECT_NEAR(rig.out(0, 0), 0.0, 1e-5);
  EXPECT_NEAR(rig.out(1, 255), 1.0 + (comp - 1.0) / 256, 1e-5);
  // A note restarts them at their exact values.
  rig.setModulation(-0.5f, -0.5f);
  rig.device->noteOn(60, 100);
  rig.render();
  EXPECT_NEAR(rig.out(0, 0), comp, 1e-6);
  EXPECT_NEAR(rig.out(1, 0), 0.0, 1e-6);
}

TEST(Crossfader, BlendsItsInputsAlongTheLaw) {
  struct Case {
    int law;  // -1: never set
    float position;
    double gain0, gain1;
  };
  const Case cases[] = {
      {0, 0.5f, 1.0, 1.0},           {4, 0.5f, 0.50118723, 0.50118723}, {-1, 0.5f, 0.5, 0.5},
      {-1, 0.2f, 0.8, 0.2},          {2, -0.3f, 1.0, 0.0},              {2, 1.7f, 0.0, 1.0},
      {2, 0.5f, 0.70794578, 0.70794578}, {3, 0.3f, lawReference(3, 0.7), lawReference(3, 0.3)},
  };
  for (const Case& c : cases) {
    LawRig<Crossfader> rig;
    rig.a->left = 1.0f;   // input 0 on the left only
    rig.b->right = 1.0f;  // input 1 on the right only
    rig.connect(0, 0);
    rig.connect(1, 1);
    rig.device->setParam(1, c.position);
    if (c.law >= 0) rig.device->setParam(2, float(c.law));
    rig.render();
    for (int j : {0, 200}) {
      EXPECT_NEAR(rig.out(0, j), c.gain0, 1e-6) << c.law << " " << c.position;
      EXPECT_NEAR(rig.out(1, j), c.gain1, 1e-6) << c.law << " " << c.position;
    }
  }
}

TEST(Crossfader, ConnectingAnInputRestartsBothRampsAtTheirExactValues) {
  LawRig<Crossfader> rig;
  rig.a->left = 1.0f;
  rig.b->right = 1.0f;
  rig.modulate();
  rig.device->setParam(1, 0.0f);
  rig.device->setParam(2, 0.0f);
  // Only input 1: it passes at law(position + m).
  rig.connect(1, 1);
  rig.setModulation(0.5f, 0.5f);
  rig.render();
  EXPECT_NEAR(rig.out(1, 0), 1.0, 1e-6);
  EXPECT_EQ(rig.out(0, 0), 0.0f);
  // Input 1 is taken as present and input 0 as absent all through the block.
  EXPECT_NEAR(rig.out(1, 255), 1.0, 1e-6);
  EXPECT_EQ(rig.out(0, 255), 0.0f);

  // Continuing with input 1 still seen: its ramp carries over despite a jump
  // to position 0, where input 1 is silent, and glides there.
  rig.setModulation(0.0f, 0.0f);
  rig.render();
  EXPECT_NEAR(rig.out(1, 0), 1.0, 1e-6);
  EXPECT_NEAR(rig.out(1, 128), 0.5, 1e-6);

  // Connecting input 0 restarts both at the exact law values.
  rig.connect(0, 0);
  rig.setModulation(0.2f, 0.2f);
  rig.render();
  EXPECT_NEAR(rig.out(1, 0), lawReference(0, 0.2), 1e-6);
  EXPECT_NEAR(rig.out(0, 0), lawReference(0, 0.8), 1e-6);
}

TEST(PannerAndCrossfader, SoundOnlyWhenAskedForTheRelease) {
  // Connecting evaluates the list once; start each check from a clear latch.
  LawRig<Panner> pan;
  pan.connect(0, 0);
  pan.device->clearSoundingLatch();
  EXPECT_FALSE(pan.device->isSounding(false));
  EXPECT_TRUE(pan.device->isSounding(true));
  EXPECT_TRUE(pan.device->isSounding(false));  // latched now
  pan.a->soundingAnswer = false;
  pan.list.updateSounding();
  EXPECT_FALSE(pan.list.isSounding());

  LawRig<Crossfader> fade;
  fade.connect(0, 0);
  fade.connect(1, 1);
  fade.a->soundingAnswer = false;
  fade.device->clearSoundingLatch();
  fade.a->clearSoundingLatch();
  fade.b->clearSoundingLatch();
  fade.a->soundingQuestions = fade.b->soundingQuestions = 0;
  EXPECT_FALSE(fade.device->isSounding(false));
  EXPECT_EQ(fade.b->soundingQuestions, 1);
  fade.b->clearSoundingLatch();
  EXPECT_TRUE(fade.device->isSounding(true));
  EXPECT_EQ(fade.a->soundingQuestions, 2);  // both inputs are asked
}

}  // namespace
}  // namespace vellamorn
