#include "dsp/pitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <type_traits>

namespace vellamorn {
namespace {

TEST(Pitch, TransposeRoundsHalfUpToWholeSemitones) {
  struct Case {
    float value;
    std::int32_t semitones;
  };
  const Case cases[] = {{0.0f, 0},   {0.49f, 0}, {0.5f, 1},   {2.5f, 3},    {11.6f, 12},  {24.4f, 24},
                        {-0.5f, 0},  {-0.51f, -1}, {-7.5f, -7}, {-12.0f, -12}, {48.0f, 48}, {-48.0f, -48}};
  for (const Case& c : cases) EXPECT_EQ(roundTranspose(c.value), c.semitones) << c.value;
  PitchOffset offset;
  offset.setTranspose(-7.5f);
  EXPECT_EQ(offset.transpose, -7);
}

TEST(Pitch, NoteToHzDoublesPerOctaveFromA440) {
  // Octaves of A are exact in both precisions.
  const double octaves[][2] = {{69, 440}, {81, 880}, {57, 220}, {33, 55}, {105, 3520}, {9, 13.75}};
  for (const auto& o : octaves) {
    EXPECT_EQ(noteToHz(o[0]), o[1]) << o[0];
    EXPECT_EQ(noteToHz(static_cast<float>(o[0])), static_cast<float>(o[1])) << o[0];
  }
  // Between them, equal temperament: a semitone is 2^(1/12).
  EXPECT_NEAR(noteToHz(60.0), 261.6255653005986, 1e-9);
  EXPECT_NEAR(noteToHz(70.0) / noteToHz(69.0), std::exp2(1.0 / 12.0), 1e-15);
}

// Each caller keeps its own precision: the float form rounds every step to
// float, the double form to double, exactly as written out by hand.
TEST(Pitch, EachPrecisionKeepsItsOwnArithmetic) {
  static_assert(std::is_same_v<decltype(noteToHz(1.0f)), float>);
  static_assert(std::is_same_v<decltype(noteToHz(1.0)), double>);
  for (const float note : {12.3f, 40.0f, 59.99f, 69.25f, 100.7f, 127.0f}) {
    const float f = note;
    const double d = note;
    EXPECT_EQ(noteToHz(f), 440.0f * std::pow(2.0f, (f - 69.0f) / 12.0f)) << note;
    EXPECT_EQ(noteToHz(d), 440.0 * std::pow(2.0, (d - 69.0) / 12.0)) << note;
  }
}

// The note played sums the voice's pitch, the transpose, the fine tune and
// the modulation from left to right in the caller's precision.
TEST(Pitch, AnOffsetAddsToTheVoicesPitchInOrder) {
  struct Case {
    float voicePitch, transpose, fineTune, modulation;
  };
  const Case cases[] = {{60.0f, 12.0f, 0.0f, 0.0f},       {57.3f, 2.5f, 0.25f, -0.01f},
                        {40.0f, 24.4f, -0.3f, 3.7f},      {81.0f, -12.0f, 0.5f, 0.0f},
                        {33.33f, -7.5f, 0.123f, 11.111f}, {100.0f, 0.0f, -1.0f, -40.5f}};
  for (const Case& c : cases) {
    PitchOffset offset;
    offset.setTranspose(c.transpose);
    offset.setFineTune(c.fineTune);
    const std::int32_t t = roundTranspose(c.transpose);
    const double noteD = static_cast<double>(c.voicePitch) + t + static_cast<double>(c.fineTune) + c.modulation;
    const float noteF = c.voicePitch + static_cast<float>(t) + c.fineTune + c.modulation;
    EXPECT_EQ(offset.note<double>(c.voicePitch, c.modulation), noteD);
    EXPECT_EQ(offset.note<float>(c.voicePitch, c.modulation), noteF);
    EXPECT_EQ(offset.hz<double>(c.voicePitch, c.modulation), 440.0 * std::pow(2.0, (noteD - 69.0) / 12.0));
    EXPECT_EQ(offset.hz<float>(c.voicePitch, c.modulation), 440.0f * std::pow(2.0f, (noteF - 69.0f) / 12.0f));
  }
  // No offset plays the voice's pitch.
  EXPECT_EQ(PitchOffset{}.hz<double>(69.0f, 0.0f), 440.0);
}

}  // namespace
}  // namespace vellamorn
