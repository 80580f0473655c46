#include "devices/amp_envelope.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/device_list.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

// A constant 1.0 source in slot 0 and the envelope as the voice list's
// output, so that the list's `sounding` is the envelope's answer.
struct EnvRig {
  DeviceList list{kVoiceAudioLayout.capacity};
  testing::TestSource* source = nullptr;
  AmpEnvelope* env = nullptr;

  EnvRig(float attack, float decay, float sustainDb, float release, float attackShape = 0.7f) {
    list.setLayout(kVoiceAudioLayout);
    source = testing::putDevice<testing::TestSource>(list, 0, testing::TestSource::info(), true);
    source->left = 1.0f;
    source->right = -1.0f;
    env = testing::putDevice<AmpEnvelope>(list, 32, kAmpEnvelopeDevice, true);
    list.connect(testing::connectCommand(0, 0, 0, 32, 0));
    env->setParam(2, 1.0f);
    env->setParam(5, attack);
    env->setParam(6, decay);
    env->setParam(7, sustainDb);
    env->setParam(8, release);
    env->setParam(11, attackShape);
    env->setParam(12, 0.7f);
    env->setParam(13, 0.7f);
  }
  void noteOn() { list.noteOnAll(60, 100); }
  // The envelope of `blocks` blocks (the left channel; the right is its
  // negative).
  std::vector<double> render(int blocks) {
    std::vector<double> out;
    for (int b = 0; b < blocks; ++b) {
      list.renderAll(testing::blockContext());
      for (int j = 0; j < 256; ++j) {
        EXPECT_EQ(env->output(0).data[1][j], -env->output(0).data[0][j]);
        out.push_back(env->output(0).data[0][j]);
      }
    }
    return out;
  }
};

// An exponential stage's level after n of its N steps, from `from` towards
// `to`, with shape e: the course (1 - (1 - e)^(n / N)) / e of the way.
double stageLevel(double from, double to, double e, double n, double steps) {
  return from + (to - from) * (1.0 - std::pow(1.0 - e, n / steps)) / e;
}

TEST(AmpEnvelope, AttackRisesAlongItsShapeAndPeaksOnTime) {
  for (const float shape : {0.05f, 0.3f, 0.7f}) {
    EnvRig rig(0.01f, 0.5f, -6.0f, 0.1f, shape);
    rig.noteOn();
    const std::vector<double> out = rig.render(4);
    EXPECT_EQ(out[0], 0.0);  // the first sample of a note is silent
    // 0.01 s at 44100 Hz: 441 steps; sample n carries the level after n steps.
    for (int n = 1; n <= 441; n += 20) {
      EXPECT_NEAR(out[n], stageLevel(0, 1, shape, n, 441), 2e-5) << shape << " " << n;
    }
    EXPECT_NEAR(out[441], 1.0, 1e-4);
    // Then the decay towards -6 dB has begun.
    EXPECT_LT(out[520], out[441]);
    EXPECT_GT(out[520], 0.5);
  }
}

TEST(AmpEnvelope, ZeroAttackJumpsPastFullLevelByOneOverTheShape) {
  EnvRig rig(0.0f, 0.2f, -6.0f, 0.1f, 0.185f);
  rig.noteOn();
  const std::vector<double> out = rig.render(1);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_NEAR(out[1], 1.0 / 0.185, 1e-5);
  EXPECT_LT(out[2], out[1]);
}

TEST(AmpEnvelope, DefaultShapesAreSevenTenths) {
  EnvRig rig(0.01f, 0.5f, -6.0f, 0.1f, 0.2f);
  rig.env->setParam(2, 0.0f);  // custom shapes off
  rig.noteOn();
  const std::vector<double> out = rig.render(2);
  EXPECT_NEAR(out[200], stageLevel(0, 1, 0.7, 200, 441), 2e-5);
}

TEST(AmpEnvelope, AQuietSustainEndsAHeldNote) {
  // -100 dB lies below the -72 dB end of the sound.
  EnvRig rig(0.01f, 0.1f, -100.0f, 0.5f);
  rig.noteOn();
  // Attack and decay: 441 + 4410 samples, to the end of block 18.
  for (int b = 0; b < 18; ++b) {
    rig.render(1);
    EXPECT_TRUE(rig.list.isSounding()) << b;
  }
  rig.render(2);
  EXPECT_FALSE(rig.list.isSounding());
  EXPECT_EQ(rig.env->envelopeStage(), ExpEnvelope::kSustain);  // still held
}

TEST(AmpEnvelope, AHeldNoteAtAudibleSustainKeepsSoundingAndReleasesBelowTheThreshold) {
  EnvRig rig(0.005f, 0.05f, -12.0f, 0.2f);
  rig.noteOn();
  const std::vector<double> held = rig.render(100);
  EXPECT_TRUE(rig.list.isSounding());
  EXPECT_NEAR(held.back(), std::pow(10.0, -12.0 / 20.0), 1e-4);
  rig.list.noteOffAll();
  // The release lasts 0.2 s = 8820 samples to exactly 0; it passes -72 dB
  // before that.
  int blocks = 0;
  while (rig.list.isSounding() && blocks < 100) {
    rig.render(1);
    ++blocks;
  }
  const double levelWhenEnded = std::abs(rig.env->output(0).data[0][255]);
  EXPECT_LT(levelWhenEnded, AmpEnvelope::endOfSoundLevel());
  EXPECT_GT(blocks, 20);
  EXPECT_LE(blocks, 35);
  EXPECT_NEAR(AmpEnvelope::endOfSoundLevel(), 2.512e-4, 1e-6);
}

TEST(AmpEnvelope, AnEarlyReleaseWaitsForTheDecayThenReleasesFromTheSustain) {
  const double sustain = std::pow(10.0, -6.0 / 20.0);
  EnvRig rig(0.01f, 0.01f, -6.0f, 0.05f);
  rig.noteOn();
  std::vector<double> out = rig.render(1);
  rig.list.noteOffAll();  // at sample 256, during the attack
  const std::vector<double> rest = rig.render(20);
  out.insert(out.end(), rest.begin(), rest.end());
  EXPECT_NEAR(out[441], 1.0, 1e-4);
  // The decay ends at 882 at the sustain level (within one step's overshoot)...
  EXPECT_NEAR(out[882], sustain, 2e-3);
  // ...and the release follows at once, from there to 0 in 2205 samples.
  const double start = out[882];
  for (int n = 100; n <= 2205; n += 300) {
    EXPECT_NEAR(out[882 + n], stageLevel(start, 0.0, 0.7, n, 2205), 2e-3) << n;
  }
  EXPECT_LT(std::abs(out[882 + 2210]), 1e-6);
}

TEST(AmpEnvelope, ASustainChangeMovesAHeldNoteButOnlyTheNextNoteOtherwise) {
  EnvRig rig(0.001f, 0.01f, -6.0f, 0.1f);
  rig.noteOn();
  rig.render(10);
  ASSERT_EQ(rig.env->envelopeStage(), ExpEnvelope::kSustain);
  rig.env->setParam(7, -20.0f);
  const std::vector<double> out = rig.render(20);
  EXPECT_NEAR(out.back(), 0.1, 1e-3);

  // During the attack the change waits for the next note.
  EnvRig early(0.05f, 0.01f, -6.0f, 0.1f);
  early.noteOn();
  early.render(1);
  early.env->setParam(7, -20.0f);
  const std::vector<double> first = early.render(40);
  EXPECT_NEAR(first.back(), std::pow(10.0, -6.0 / 20.0), 1e-3);
}

TEST(AmpEnvelope, WithoutAnInputItIsSilentAndNotSounding) {
  DeviceList list{kVoiceAudioLayout.capacity};
  list.setLayout(kVoiceAudioLayout);
  AmpEnvelope* env = testing::putDevice<AmpEnvelope>(list, 32, kAmpEnvelopeDevice, true);
  env->output(0).data[0][3] = 1.0f;
  list.noteOnAll(60, 100);
  list.renderAll(testing::blockContext());
  EXPECT_EQ(env->output(0).data[0][3], 0.0f);
  EXPECT_FALSE(list.isSounding());
  EXPECT_TRUE(env->isSelfEnding());
}

}  // namespace
}  // namespace vellamorn
