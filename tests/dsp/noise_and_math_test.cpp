/*
 * Checks the shared random generator's seeding and mappings, the pink noise generator built on it,
 * and the fast math helpers, each against values computed independently in the test. The random
 * checks fix the exact LCG and bit layout, so any change there alters every seeded sequence.
 * PinkNoise tests read its fields directly (state, rows, sum, out, coef, mask), so they rely on
 * init setting all of them and next updating them together.
 */
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

#include "dsp/fast_math.h"
#include "dsp/pink_noise.h"
#include "dsp/random.h"

namespace vellamorn {
namespace {

TEST(RandomDraws, FollowTheSharedGeneratorAndMapToTheirRanges) {
  // Seeding: 396013555 - s * 1232114473 modulo 2^32.
  for (std::int64_t s : {0, 1, 2, 288, 1000}) {
    // The product is formed in 64 bits and masked, giving the wrapped 32-bit result: s = 0 gives
    // 396013555 itself.
    const auto expected = static_cast<std::uint32_t>((396013555 - s * 1232114473) & 0xFFFFFFFF);
    EXPECT_EQ(randomSeed(static_cast<std::int32_t>(s)), expected) << s;
  }
  // A state's low 23 bits as the mantissa of [2, 4).
  EXPECT_EQ(stateToFloat(0u), 2.0f);
  // Bits above the low 23 are ignored, so this state maps like 0.
  EXPECT_EQ(stateToFloat(0xFF800000u), 2.0f);
  // Bit 22 is half the mantissa range: 2 + 0.5 * 2 = 3.
  EXPECT_EQ(stateToFloat(0x400000u), 3.0f);
  EXPECT_EQ(stateToFloat(0x7FFFFFu), std::nextafter(4.0f, 0.0f));
  std::uint32_t state = 12345u;
  // drawRaw first advances the state by x * 1234567 + 890123, then maps the new state, so its
  // value and the stored state must both match.
  const std::uint32_t next = static_cast<std::uint32_t>((12345ull * 1234567ull + 890123ull) & 0xFFFFFFFF);
  EXPECT_EQ(drawRaw(state), 2.0f + float(next & 0x7FFFFF) / float(1 << 22));
  EXPECT_EQ(state, next);
  // Over many draws the bipolar value stays in [-1, 1) and the unipolar one in [0, 1): both are
  // shifted and scaled from the [2, 4) raw draw.
  for (int i = 0; i < 10000; ++i) {
    const float b = drawBipolar(state);
    ASSERT_GE(b, -1.0f);
    ASSERT_LT(b, 1.0f);
    const float u = drawUnipolar(state);
    ASSERT_GE(u, 0.0f);
    ASSERT_LT(u, 1.0f);
  }
}

TEST(PinkNoise, TheSameSeedGivesTheSameSequenceAndOtherSeedsDiffer) {
  PinkNoise a{};
  PinkNoise b{};
  PinkNoise c{};
  a.init(1, -10.0f);
  b.init(1, -10.0f);
  c.init(288, -10.0f);
  int differences = 0;
  for (int i = 0; i < 1000; ++i) {
    const float va = a.next();
    ASSERT_EQ(va, b.next());
    // Count mismatches rather than require all 1000, leaving room for chance equal values.
    differences += va != c.next();
  }
  EXPECT_GT(differences, 990);
  // A copy of a freshly initialised generator restarts it.
  PinkNoise fresh{};
  fresh.init(1, -10.0f);
  // Copy assignment restores every field, so the generator holds no state outside the object.
  a = fresh;
  b.init(1, -10.0f);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(a.next(), b.next());
}

TEST(PinkNoise, SmoothingCoefficientFollowsTheLevelWithinItsRange) {
  struct Case {
    float db;
    double coef, tolerance;
  };
  // At 0 dB and above the coefficient is 1 (no smoothing); at -30 dB and below it stops at the
  // same floor of about 1.2e-9.
  for (const Case& c : {Case{0.0f, 1.0, 0.0}, Case{12.0f, 1.0, 0.0}, Case{-20.0f, 2.0 / 513.0, 1e-9},
                        Case{-30.0f, 1.2e-9, 0.1e-9}, Case{-60.0f, 1.2e-9, 0.1e-9}}) {
    PinkNoise noise{};
    noise.init(3, c.db);
    EXPECT_NEAR(noise.coef, c.coef, c.tolerance) << c.db;
    // Six rows whatever the level.
    EXPECT_EQ(noise.mask, 63);
  }
  PinkNoise floor{};
  PinkNoise below{};
  floor.init(3, -30.0f);
  below.init(3, -45.0f);
  EXPECT_EQ(floor.coef, below.coef);
}

TEST(PinkNoise, UnsmoothedItIsTheRunningSumOfTheRows) {
  PinkNoise noise{};
  noise.init(5, 0.0f);
  // With coefficient 1 the output is the raw sum from the start.
  EXPECT_EQ(noise.out, noise.sum);
  const float initialRows = noise.rows[0] + noise.rows[1] + noise.rows[2] + noise.rows[3] +
                            noise.rows[4] + noise.rows[5];
  EXPECT_EQ(noise.sum, initialRows);
  for (int i = 0; i < 20000; ++i) {
    const float v = noise.next();
    ASSERT_EQ(v, noise.sum);
    ASSERT_GE(v, -1.0f);
    ASSERT_LT(v, 1.0f);
  }
  // Incremental updates stay close to the recomputed sum.
  const double recomputed = double(noise.rows[0]) + noise.rows[1] + noise.rows[2] + noise.rows[3] +
                            noise.rows[4] + noise.rows[5];
  EXPECT_NEAR(noise.sum, recomputed, 1e-4);
  for (float row : noise.rows) {
    // Each row lies in [-1/6, 1/6), which keeps the six-row sum in [-1, 1).
    EXPECT_GE(row, -1.0f / 6.0f);
    EXPECT_LT(row, 1.0f / 6.0f);
  }
}

TEST(PinkNoise, EachSampleTakesTwoStepsAndRenewsOneRowAtOctaveSpacedRates) {
  PinkNoise noise{};
  noise.init(9, 0.0f);
  int renewed[6] = {};
  const int samples = 64000;
  for (int i = 0; i < samples; ++i) {
    const std::uint32_t before = noise.state;
    float rows[6];
    for (int k = 0; k < 6; ++k) rows[k] = noise.rows[k];
    noise.next();
    // Exactly two generator steps per sample, whether or not a row is renewed.
    ASSERT_EQ(noise.state, lcgStep(lcgStep(before)));
    int changed = 0;
    for (int k = 0; k < 6; ++k) {
      if (noise.rows[k] != rows[k]) {
        ++renewed[k];
        ++changed;
      }
    }
    ASSERT_LE(changed, 1);
  }
  // These rates add up to 64/64, about one renewal per sample.
  const double expected[6] = {33.0 / 64, 16.0 / 64, 8.0 / 64, 4.0 / 64, 2.0 / 64, 1.0 / 64};
  for (int k = 0; k < 6; ++k) EXPECT_NEAR(renewed[k] / double(samples), expected[k], 0.01) << k;
}

TEST(PinkNoise, SmoothingIsAOnePoleOverTheSameRows) {
  // The smoothing stage leaves the rows alone: an unsmoothed generator with
  // the same seed supplies the raw sums, which a one-pole with coefficient
  // 2/513 (a time constant of about 128 samples) turns into the output.
  PinkNoise raw{};
  PinkNoise smooth{};
  raw.init(4, 0.0f);
  smooth.init(4, -20.0f);
  // Starts from the raw generator's initial sum, matching the smoothed generator's starting
  // output.
  double y = raw.sum;
  double rawPower = 0.0;
  double smoothPower = 0.0;
  for (int i = 0; i < 20000; ++i) {
    const double x = raw.next();
    y += (x - y) * (2.0 / 513.0);
    const float v = smooth.next();
    ASSERT_NEAR(v, y, 1e-4) << i;
    rawPower += x * x;
    smoothPower += double(v) * v;
  }
  // The smoothing removes most of the power, leaving under a fifth.
  EXPECT_LT(smoothPower, 0.2 * rawPower);
}

TEST(FastSin, StaysWithinItsErrorBoundOverThreeHalfTurnsEachWay) {
  double worst = 0.0;
  const double limit = 3.0 * std::numbers::pi;
  for (int i = 1; i < 200000; ++i) {
    const float phase = static_cast<float>(-limit + 2.0 * limit * i / 200000.0);
    // Rounding to float can land a phase on plus or minus 3 pi; those are left out.
    if (std::fabs(phase) >= limit) continue;
    worst = std::max(worst, std::fabs(double(fastSin(phase)) - std::sin(double(phase))));
  }
  EXPECT_LT(worst, 0.0011);
  // A worst error this close to 0.001 also shows the approximation is really in use.
  EXPECT_GT(worst, 0.0009);  // the approximation's own error, not a flat zero
  EXPECT_EQ(fastSin(0.0f), 0.0f);
  EXPECT_NEAR(fastSin(float(std::numbers::pi / 2)), 1.0f, 0.001f);
  // One wrap brings a phase above pi back by a turn (up to the rounding of
  // the wrapped phase to float).
  for (float phase : {3.1416f, 3.2f, 4.0f, 6.0f, 9.4f}) {
    EXPECT_NEAR(fastSin(phase), fastSin(phase - float(2.0 * std::numbers::pi)), 1e-6f) << phase;
    EXPECT_NEAR(fastSin(-phase), fastSin(-phase + float(2.0 * std::numbers::pi)), 1e-6f) << phase;
  }
}

TEST(Levels, DecibelsBecomeGains) {
  struct Case {
    float db, gain;
  };
  for (const Case& c : {Case{0.0f, 1.0f}, Case{-20.0f, 0.1f}, Case{-80.0f, 1e-4f}, Case{20.0f, 10.0f},
                        Case{6.0206f, 2.0f}}) {
    // 10^(db / 20): 6.0206 dB is twice the amplitude.
    EXPECT_NEAR(dbToGain(c.db), c.gain, c.gain * 1e-5f) << c.db;
  }
}

TEST(Clamp, TestsTheLowerBoundFirstAndPassesNaN) {
  struct Case {
    double v, lo, hi, expected;
  };
  for (const Case& c : {Case{0.5, 0.0, 1.0, 0.5}, Case{-1.0, 0.0, 1.0, 0.0}, Case{2.0, 0.0, 1.0, 1.0},
                        Case{0.0, 0.0, 1.0, 0.0}, Case{1.0, 0.0, 1.0, 1.0},
                        Case{0.5, 2.0, 1.0, 2.0}, Case{3.0, 2.0, 1.0, 1.0}}) {
    EXPECT_EQ(clamp(c.v, c.lo, c.hi), c.expected) << c.v << " in " << c.lo << ".." << c.hi;
    EXPECT_EQ(clamp(float(c.v), float(c.lo), float(c.hi)), float(c.expected)) << c.v;
  }
  // Both comparisons fail on NaN, so it comes back unchanged.
  EXPECT_TRUE(std::isnan(clamp(std::numeric_limits<double>::quiet_NaN(), 0.0, 1.0)));
  EXPECT_TRUE(std::isnan(clamp(std::numeric_limits<float>::quiet_NaN(), 0.0f, 1.0f)));
}

TEST(NextPow2, RoundsUpToAPowerOfTwo) {
  struct Case {
    std::uint32_t n, expected;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{256, 256}, Case{257, 512},
                        Case{1000, 1024}, Case{0x80000000u, 0x80000000u}}) {
    EXPECT_EQ(nextPow2(c.n), c.expected) << c.n;
  }
}

}  // namespace
}  // namespace vellamorn
