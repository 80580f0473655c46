#include "dsp/biquad_cascade.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "dsp/random.h"

namespace vellamorn {
namespace {

BiquadSection section(double b0, double b1, double b2, double a1, double a2) {
  return BiquadSection{b0, b1, b2, 1.0, a1, a2, 0.0, 0.0};
}

// A plain direct form I over the same coefficients, in double precision.
struct ReferenceBiquad {
  BiquadSection c;
  double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  double step(double x) {
    const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
    x2 = x1;
    x1 = x;
    y2 = y1;
    y1 = y;
    return y;
  }
};

TEST(BiquadCascade, FixedSectionsMatchADirectFormReferenceAcrossCallSizes) {
  // A low-pass, a peak and a high-pass at 44.1 kHz, run in calls of varying
  // length: the states carry over from call to call.
  const BiquadSection sections[3] = {
      section(0.0200833656, 0.0401667311, 0.0200833656, -1.5610180758, 0.6413515381),
      section(1.0240, -1.8817, 0.8712, -1.8817, 0.8952),
      section(0.9780305085, -1.9560610171, 0.9780305085, -1.9555782403, 0.9565437939),
  };
  for (std::int32_t count = 1; count <= 3; ++count) {
    BiquadCascade cascade{};
    cascade.init();
    cascade.count = count;
    ReferenceBiquad reference[3];
    for (int j = 0; j < count; ++j) {
      cascade.current[j] = cascade.target[j] = sections[j];
      reference[j].c = sections[j];
    }
    std::uint32_t noise = randomSeed(5);
    std::vector<float> in(256), out(256);
    for (std::int32_t frames : {256, 64, 1, 17, 128, 256}) {
      for (std::int32_t i = 0; i < frames; ++i) in[i] = drawBipolar(noise);
      cascade.process(in.data(), out.data(), frames);
      for (std::int32_t i = 0; i < frames; ++i) {
        double y = in[i];
        for (int j = 0; j < count; ++j) y = reference[j].step(j == 0 ? y : static_cast<float>(y));
        ASSERT_NEAR(out[i], y, 2e-6) << count << " sections, call of " << frames;
      }
    }
  }
}

TEST(BiquadCascade, CoefficientsGlideFromCurrentToTargetOverOneCall) {
  // A pure gain section gliding from 1 to 2 over 256 frames: frame i sees
  // 1 + i/256, and after the call `current` holds the target.
  BiquadCascade cascade{};
  cascade.init();
  cascade.count = 1;
  cascade.current[0] = section(1, 0, 0, 0, 0);
  cascade.target[0] = section(2, 0, 0, 0, 0);
  std::vector<float> in(256, 1.0f), out(256);
  cascade.process(in.data(), out.data(), 256);
  for (int i = 0; i < 256; ++i) ASSERT_NEAR(out[i], 1.0 + i / 256.0, 1e-9) << i;
  EXPECT_NEAR(cascade.current[0].b0, 2.0, 1e-12);
  // The next call holds the reached value.
  cascade.process(in.data(), out.data(), 64);
  for (int i = 0; i < 64; ++i) ASSERT_NEAR(out[i], 2.0, 1e-12);
}

TEST(BiquadCascade, ClearStateSilencesTheRingingButKeepsTheCoefficients) {
  BiquadCascade cascade{};
  cascade.init();
  EXPECT_EQ(cascade.count, 0);
  cascade.count = 2;
  for (int j = 0; j < 2; ++j) cascade.current[j] = cascade.target[j] = section(0.5, 0.2, 0.1, -1.2, 0.5);
  std::vector<float> in(256, 0.0f), out(256);
  in[0] = 1.0f;
  cascade.process(in.data(), out.data(), 256);
  in[0] = 0.0f;
  cascade.clearState();
  cascade.process(in.data(), out.data(), 256);
  for (float v : out) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(cascade.current[1].a1, -1.2);
}

// A second init starts over as a fresh cascade: no sections in use and every
// coefficient and state zero; its new scratch carries the signal between
// sections.
TEST(BiquadCascade, InitialisingAgainStartsFromZero) {
  BiquadCascade cascade{};
  cascade.init();
  cascade.count = 2;
  for (int j = 0; j < 2; ++j) cascade.current[j] = cascade.target[j] = section(0.5, 0.2, 0.1, -1.2, 0.5);
  std::vector<float> in(256, 1.0f), out(256);
  cascade.process(in.data(), out.data(), 256);
  cascade.init();
  EXPECT_EQ(cascade.count, 0);
  for (int j = 0; j < BiquadCascade::kMaxSections; ++j) {
    for (const BiquadSection* s : {&cascade.current[j], &cascade.target[j]}) {
      EXPECT_EQ(s->b0, 0.0) << j;
      EXPECT_EQ(s->a1, 0.0) << j;
      EXPECT_EQ(s->s1, 0.0) << j;
      EXPECT_EQ(s->s2, 0.0) << j;
    }
  }
  cascade.count = 2;
  cascade.current[0] = cascade.target[0] = section(2, 0, 0, 0, 0);
  cascade.current[1] = cascade.target[1] = section(0.5, 0, 0, 0, 0);
  cascade.process(in.data(), out.data(), 64);
  for (int i = 0; i < 64; ++i) ASSERT_EQ(out[i], 1.0f) << i;
}

// Both sides in one register against two plain calls: the same output bits,
// states and glided coefficients for every section count (two sections run
// in one pass), with different designs and signals per side, gliding
// coefficients, in-place and separate output, and a side that runs away in
// the first or the second section of a pass (its stretch silenced, the other
// side untouched).
TEST(BiquadCascade, ThePairFormGivesTwoPlainCallsBitsExactly) {
  const BiquadSection designs[4] = {
      section(0.0200833656, 0.0401667311, 0.0200833656, -1.5610180758, 0.6413515381),
      section(1.0240, -1.8817, 0.8712, -1.8817, 0.8952),
      section(0.9780305085, -1.9560610171, 0.9780305085, -1.9555782403, 0.9565437939),
      // Unstable: grows past the runaway limit within a call.
      section(1.0, 0.0, 0.0, -2.5, 1.5),
  };
  for (std::int32_t count = 1; count <= BiquadCascade::kMaxSections; ++count) {
    for (const std::int32_t runawayAt : {-1, 0, 1, count - 1}) {
      for (const bool inPlace : {true, false}) {
        SCOPED_TRACE(::testing::Message() << count << " sections, runaway at " << runawayAt
                                          << (inPlace ? ", in place" : ", separate"));
        BiquadCascade pairLeft{}, pairRight{}, plainLeft{}, plainRight{};
        for (BiquadCascade* c : {&pairLeft, &pairRight, &plainLeft, &plainRight}) {
          c->init();
          c->count = count;
        }
        for (int j = 0; j < count; ++j) {
          pairLeft.current[j] = plainLeft.current[j] = designs[j % 3];
          pairLeft.target[j] = plainLeft.target[j] = designs[(j + 1) % 3];
          pairRight.current[j] = plainRight.current[j] = designs[(j + 2) % 3];
          pairRight.target[j] = plainRight.target[j] = (j == runawayAt) ? designs[3] : designs[j % 3];
        }
        std::uint32_t noise = randomSeed(9);
        std::vector<float> left(256), right(256), plainL(256), plainR(256), outL(256), outR(256);
        for (std::int32_t frames : {256, 17, 64, 1, 128}) {
          for (std::int32_t i = 0; i < frames; ++i) {
            left[i] = plainL[i] = drawBipolar(noise);
            right[i] = plainR[i] = 1e-3f * drawBipolar(noise);
          }
          float* yl = inPlace ? left.data() : outL.data();
          float* yr = inPlace ? right.data() : outR.data();
          BiquadCascade::processPair(pairLeft, pairRight, left.data(), yl, right.data(), yr, frames);
          plainLeft.process(plainL.data(), plainL.data(), frames);
          plainRight.process(plainR.data(), plainR.data(), frames);
          for (std::int32_t i = 0; i < frames; ++i) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(yl[i]), std::bit_cast<std::uint32_t>(plainL[i])) << i;
            ASSERT_EQ(std::bit_cast<std::uint32_t>(yr[i]), std::bit_cast<std::uint32_t>(plainR[i])) << i;
          }
          for (int j = 0; j < count; ++j) {
            for (auto [a, b] : {std::pair{&pairLeft.current[j], &plainLeft.current[j]},
                                std::pair{&pairRight.current[j], &plainRight.current[j]}}) {
              ASSERT_EQ(a->s1, b->s1);
              ASSERT_EQ(a->s2, b->s2);
              ASSERT_EQ(a->b0, b->b0);
              ASSERT_EQ(a->a2, b->a2);
            }
          }
          for (int j = 0; j < count; ++j) {
            pairLeft.target[j] = plainLeft.target[j] = designs[(j + frames) % 3];
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vellamorn
