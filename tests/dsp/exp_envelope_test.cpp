#include "dsp/exp_envelope.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>

namespace vellamorn {
namespace {

struct Settings {
  float attack = 0.01f, decay = 0.1f, sustain = 0.5f, release = 0.2f;
  float attackShape = 0.7f, decayShape = 0.5f, releaseShape = 0.3f;
};

ExpEnvelope makeEnvelope(const Settings& s, float rate = 44100.0f) {
  ExpEnvelope env;
  env.init();
  env.attackTime = s.attack;
  env.decayTime = s.decay;
  env.sustainLevel = s.sustain;
  env.releaseTime = s.release;
  env.attackShape = s.attackShape;
  env.decayShape = s.decayShape;
  env.releaseShape = s.releaseShape;
  env.setRate(rate);
  return env;
}

TEST(ExpEnvelope, StartsSilentAndPassesToOffAtItsFirstStep) {
  ExpEnvelope env = makeEnvelope(Settings{});
  EXPECT_EQ(env.stage, ExpEnvelope::kRelease);
  EXPECT_EQ(env.current, 0.0);
  env.advance();
  EXPECT_EQ(env.stage, ExpEnvelope::kOff);
  for (int i = 0; i < 100; ++i) {
    env.advance();
    ASSERT_EQ(env.current, 0.0);
  }
}

TEST(ExpEnvelope, AStageLastsExactlyItsTimeAndFollowsTheCutOffExponential) {
  // 0.01 s at 44100 Hz: 441 steps to 1.0; the level after n steps is
  // (1 - f^n) / e with f^441 = 1 - e.
  ExpEnvelope env = makeEnvelope(Settings{});
  env.trigger();
  const double f = std::pow(1.0 - double(0.7f), 1.0 / 441.0);
  for (int n = 1; n < 441; ++n) {
    env.advance();
    ASSERT_EQ(env.stage, ExpEnvelope::kAttack) << n;
    ASSERT_NEAR(env.current, (1.0 - std::pow(f, n)) / double(0.7f), 1e-6) << n;
  }
  env.advance();
  EXPECT_EQ(env.stage, ExpEnvelope::kDecay);
  EXPECT_NEAR(env.current, 1.0, 1e-6);
  EXPECT_NEAR(env.segStart, 1.0f, 1e-6f);
  env.advance();
  EXPECT_LT(env.current, 1.0);  // the decay starts at the next step
}

TEST(ExpEnvelope, RunsThroughDecayIntoSustainAndReleasesToOff) {
  Settings s;
  ExpEnvelope env = makeEnvelope(s);
  env.trigger();
  int steps = 0;
  while (env.stage != ExpEnvelope::kSustain && steps < 100000) {
    env.advance();
    ++steps;
  }
  EXPECT_NEAR(steps, 441 + 4410, 1);
  // The decay ends on its first step past the end point, so it overshoots
  // the sustain level by up to one step's excess (about 8e-5 here); the
  // sustain then approaches the level from there.
  EXPECT_NEAR(env.current, 0.5, 1e-4);
  for (int i = 0; i < 1000; ++i) env.advance();
  EXPECT_EQ(env.stage, ExpEnvelope::kSustain);
  EXPECT_NEAR(env.current, 0.5, 1e-4);
  env.release();
  EXPECT_EQ(env.stage, ExpEnvelope::kRelease);
  steps = 0;
  while (env.stage != ExpEnvelope::kOff && steps < 100000) {
    env.advance();
    ++steps;
  }
  EXPECT_NEAR(steps, 8820, 1);
  EXPECT_NEAR(env.current, 0.0, 1e-5);
  env.advance();
  EXPECT_EQ(env.current, 0.0);
}

TEST(ExpEnvelope, AZeroTimeStageEndsAtOnceOvershootingByOneOverItsShape) {
  Settings s;
  s.attack = 0.0f;
  ExpEnvelope env = makeEnvelope(s);
  env.trigger();
  EXPECT_EQ(env.stages[ExpEnvelope::kAttack].factor, 0.0);
  env.advance();
  EXPECT_EQ(env.progress, 0.0);  // a fresh decay
  EXPECT_EQ(env.stage, ExpEnvelope::kDecay);
  EXPECT_NEAR(env.current, 1.0 / 0.7, 1e-6);
  EXPECT_NEAR(env.segStart, 1.4285714f, 1e-6f);  // the decay starts from there
}

TEST(ExpEnvelope, TheStageChangeOvershootsByTheLastStepsExcess) {
  // A coarse rate makes the last step land well past segEnd.
  Settings s;
  s.attack = 0.105f;
  ExpEnvelope env = makeEnvelope(s, 100.0f);
  env.trigger();
  double progress = 0.0;
  while (env.stage == ExpEnvelope::kAttack) {
    env.advance();
    if (env.stage == ExpEnvelope::kAttack) progress = env.progress;
  }
  const double last = progress + (1.0 - progress) * (1.0 - env.stages[0].factor);
  const double end = double(0.7f);
  EXPECT_GT(last, end);
  EXPECT_NEAR(env.segStart, 1.0 + (last - end) / end, 1e-6);
}

TEST(ExpEnvelope, AReleaseDuringTheAttackStillRisesAndDecaysFirst) {
  Settings s;
  ExpEnvelope env = makeEnvelope(s);
  env.trigger();
  for (int i = 0; i < 100; ++i) env.advance();
  env.release();
  EXPECT_EQ(env.stage, ExpEnvelope::kAttack);
  double peak = 0.0;
  bool sawDecay = false;
  while (env.stage != ExpEnvelope::kRelease) {
    env.advance();
    peak = std::max(peak, env.current);
    sawDecay = sawDecay || env.stage == ExpEnvelope::kDecay;
    ASSERT_NE(env.stage, ExpEnvelope::kSustain);
  }
  EXPECT_TRUE(sawDecay);
  EXPECT_NEAR(peak, 1.0, 1e-5);
  EXPECT_NEAR(env.segStart, 0.5f, 1e-4f);  // the release starts from the end of the decay
}

TEST(ExpEnvelope, TriggerRestartsTheAttackFromZero) {
  ExpEnvelope env = makeEnvelope(Settings{});
  env.trigger();
  for (int i = 0; i < 5000; ++i) env.advance();
  env.release();
  for (int i = 0; i < 100; ++i) env.advance();
  ASSERT_GT(env.current, 0.1);
  env.trigger();
  EXPECT_EQ(env.stage, ExpEnvelope::kAttack);
  EXPECT_EQ(env.current, 0.0);
  EXPECT_FALSE(env.released);
  env.advance();
  EXPECT_LT(env.current, 0.01);
}

TEST(ExpEnvelope, AdvanceByMatchesSingleStepsAndTestsTheEndOnce) {
  Settings s;
  ExpEnvelope single = makeEnvelope(s);
  ExpEnvelope blocked = makeEnvelope(s);
  single.trigger();
  blocked.trigger();
  for (int i = 0; i < 64; ++i) single.advance();
  blocked.advanceBy(64);
  EXPECT_NEAR(blocked.current, single.current, 1e-9);
  EXPECT_NEAR(blocked.progress, single.progress, 1e-12);
  // 448 steps in blocks of 64 cross the attack's end (441) inside the last
  // block: the stage changes only after it, with the level overshooting.
  for (int b = 1; b < 7; ++b) {
    blocked.advanceBy(64);
    if (b < 6) {
      ASSERT_EQ(blocked.stage, ExpEnvelope::kAttack) << b;
    }
  }
  EXPECT_EQ(blocked.stage, ExpEnvelope::kDecay);
  const double f = std::pow(1.0 - double(0.7f), 1.0 / 441.0);
  EXPECT_NEAR(blocked.segStart, (1.0 - std::pow(f, 448)) / double(0.7f), 1e-5);
  EXPECT_GT(blocked.segStart, 1.0f);
}

// The plain form scaleStereo must match: the level as a float, then one
// step, frame after frame.
void scalePlain(ExpEnvelope& env, float* left, float* right, int frames) {
  for (int i = 0; i < frames; ++i) {
    const float level = static_cast<float>(env.current);
    left[i] = left[i] * level;
    right[i] = right[i] * level;
    env.advance();
  }
}

TEST(ExpEnvelope, ScaleStereoMatchesStepByStepScalingBitForBit) {
  struct Case {
    const char* name;
    Settings settings;
    float rate;
    int releaseAtBlock;  // release before this block
    bool endsOff;        // the release is over by the last block
  };
  // A sustain level that is no power of two, so that the decay's and the
  // release's spans round: an expression taken in another order shows.
  Settings odd;
  odd.sustain = 0.37f;
  Settings fast = odd;  // several stage changes inside one block
  fast.attack = 0.0005f;
  fast.decay = 0.001f;
  fast.release = 0.002f;
  Settings instant = fast;  // stages that end at their first step
  instant.attack = 0.0f;
  instant.decay = 0.0f;
  instant.release = 0.0f;
  Settings silentSustain = fast;
  silentSustain.sustain = 0.0f;
  const Case cases[] = {
      {"longStages", odd, 44100.0f, 6, false},
      {"fast", fast, 44100.0f, 2, true},
      {"releaseInAttack", fast, 44100.0f, 0, true},
      {"instant", instant, 44100.0f, 3, true},
      {"silentSustain", silentSustain, 44100.0f, 4, true},
      {"coarseRate", odd, 300.0f, 5, true},
  };
  // Block lengths, odd ones among them, and an empty one.
  const int lengths[] = {256, 1, 0, 37, 256, 255, 128, 256, 3, 256, 256, 256};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ExpEnvelope plain = makeEnvelope(c.settings, c.rate);
    ExpEnvelope fastForm = makeEnvelope(c.settings, c.rate);
    plain.trigger();
    fastForm.trigger();
    std::uint32_t seed = 12345;
    int block = 0;
    for (int frames : lengths) {
      if (block == c.releaseAtBlock) {
        plain.release();
        fastForm.release();
      }
      float left[256], right[256], expectedLeft[256], expectedRight[256];
      for (int i = 0; i < frames; ++i) {
        seed = seed * 1664525u + 1013904223u;
        left[i] = expectedLeft[i] = static_cast<float>(static_cast<std::int32_t>(seed)) * 4.6566e-10f;
        right[i] = expectedRight[i] = -0.5f * left[i] + 0.25f;
      }
      scalePlain(plain, expectedLeft, expectedRight, frames);
      fastForm.scaleStereo(left, right, frames);
      for (int i = 0; i < frames; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(left[i]), std::bit_cast<std::uint32_t>(expectedLeft[i]))
            << "block " << block << " frame " << i;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(right[i]), std::bit_cast<std::uint32_t>(expectedRight[i]))
            << "block " << block << " frame " << i;
      }
      ASSERT_EQ(fastForm.stage, plain.stage) << "block " << block;
      ASSERT_EQ(std::bit_cast<std::uint64_t>(fastForm.current), std::bit_cast<std::uint64_t>(plain.current));
      ASSERT_EQ(std::bit_cast<std::uint64_t>(fastForm.progress), std::bit_cast<std::uint64_t>(plain.progress));
      ASSERT_EQ(fastForm.segStart, plain.segStart);
      ++block;
    }
    if (c.endsOff) {
      EXPECT_EQ(plain.stage, ExpEnvelope::kOff);
    }
  }
}

TEST(ExpEnvelope, ANewRateReachesOnlyTheNextStageEntry) {
  ExpEnvelope env = makeEnvelope(Settings{});
  env.trigger();
  const double factor = env.segFactor;
  env.setRate(1000.0f);
  EXPECT_EQ(env.segFactor, factor);
  EXPECT_NE(env.stages[ExpEnvelope::kAttack].factor, factor);
  EXPECT_EQ(env.stages[ExpEnvelope::kSustain].factor, env.stages[ExpEnvelope::kDecay].factor);
  EXPECT_EQ(env.stages[ExpEnvelope::kOff].factor, 0.0);
}

}  // namespace
}  // namespace vellamorn
