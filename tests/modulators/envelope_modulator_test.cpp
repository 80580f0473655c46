/*
 * Tests the envelope modulator placed in voice modulator slot 20: its control-rate points along
 * the attack, a zero attack that overshoots before decaying, a sustain change followed while held,
 * and the release to zero. makeEnvelope sets attack, decay, sustain and release on parameters 5 to
 * 8, in that order.
 */
#include "modulators/envelope_modulator.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/device_list.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

EnvelopeModulator* makeEnvelope(DeviceList& list, float attack, float decay, float sustain, float release) {
  auto* env = testing::putDevice<EnvelopeModulator>(list, 20, kEnvelopeModulatorDevice, true);
  env->setParam(5, attack);
  env->setParam(6, decay);
  env->setParam(7, sustain);
  env->setParam(8, release);
  return env;
}

TEST(EnvelopeModulator, PublishesFourPointsPerBlockAlongTheAttack) {
  DeviceList list{kVoiceModulatorLayout.capacity};
  EnvelopeModulator* env = makeEnvelope(list, 0.02f, 0.1f, 0.5f, 0.1f);
  env->noteOn(60, 100);
  env->render(testing::blockContext());
  const SampleBuffer& out = env->output(0);
  EXPECT_EQ(out.frames, 4);
  EXPECT_EQ(out.step, 64);
  EXPECT_FLOAT_EQ(env->controlRate(), 44100.0f / 64.0f);
  // 0.02 s = 882 samples of an attack shaped 0.7.
  for (int k = 0; k <= 4; ++k) {
    // The attack follows (1 − 0.3^(t/882))/0.7, which reaches 1 at t = 882 samples; at k = 1, 64
    // samples in, that is about 0.12.
    const double expected = (1.0 - std::pow(0.3, 64.0 * k / 882.0)) / 0.7;
    EXPECT_NEAR(out.valueAt(64 * k), expected, 1e-6) << k;
  }
  EXPECT_EQ(out.valueAt(0), 0.0f);
}

TEST(EnvelopeModulator, ZeroAttackOvershootsThenDecaysToASustainAboveOne) {
  DeviceList list{kVoiceModulatorLayout.capacity};
  EnvelopeModulator* env = makeEnvelope(list, 0.0f, 0.05f, 2.0f, 0.1f);
  env->noteOn(60, 100);
  env->render(testing::blockContext());
  // With zero attack the first point after frame 0 already holds the attack's end value 1/0.7,
  // about 1.43.
  EXPECT_NEAR(env->output(0).data[0][1], 1.0 / 0.7, 1e-6);
  for (int b = 0; b < 20; ++b) env->render(testing::blockContext());
  EXPECT_NEAR(env->output(0).endValue, 2.0, 1e-3);
  // A held sustain follows a change; the release then falls to 0.
  env->setParam(7, 0.25f);
  for (int b = 0; b < 80; ++b) env->render(testing::blockContext());
  EXPECT_NEAR(env->output(0).endValue, 0.25, 1e-3);
  // The release starts from the changed sustain, 0.25, and 30 blocks are enough for it to reach
  // exactly 0.
  env->noteOff();
  for (int b = 0; b < 30; ++b) env->render(testing::blockContext());
  EXPECT_EQ(env->output(0).endValue, 0.0f);
  EXPECT_TRUE(env->isSounding(true));
}

}  // namespace
}  // namespace vellamorn
