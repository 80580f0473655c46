#include "dsp/adsr_envelope.h"

#include <gtest/gtest.h>

#include <cmath>

namespace vellamorn {
namespace {

using Unit = AdsrEnvelope::SustainUnit;

constexpr float kRate = 44100.0f;

struct Settings {
  float attack = 0.002f, decay = 0.004f, sustain = 0.5f, release = 0.003f;  // seconds; sustain as given
};

// The contour under test, given its settings through the parameters.
AdsrEnvelope makeContour(Unit unit, const Settings& s) {
  AdsrEnvelope contour(unit);
  contour.setRate(kRate);
  EXPECT_TRUE(contour.setParam(AdsrEnvelope::kAttackTime, s.attack));
  EXPECT_TRUE(contour.setParam(AdsrEnvelope::kDecayTime, s.decay));
  EXPECT_TRUE(contour.setParam(AdsrEnvelope::kSustain, s.sustain));
  EXPECT_TRUE(contour.setParam(AdsrEnvelope::kReleaseTime, s.release));
  return contour;
}

// The reference: an ExpEnvelope loaded by hand with the linear sustain and
// the three shapes, then triggered.
ExpEnvelope referenceNote(const Settings& s, float sustainLevel, float attackShape, float decayShape,
                          float releaseShape) {
  ExpEnvelope env;
  env.init();
  env.setRate(kRate);
  env.attackTime = s.attack;
  env.decayTime = s.decay;
  env.sustainLevel = sustainLevel;
  env.releaseTime = s.release;
  env.attackShape = attackShape;
  env.decayShape = decayShape;
  env.releaseShape = releaseShape;
  env.trigger();
  return env;
}

// Steps both through `steps` steps, the same level and stage at every one.
void expectSameCourse(AdsrEnvelope& contour, ExpEnvelope& reference, int steps, const char* what) {
  for (int n = 0; n < steps; ++n) {
    ASSERT_EQ(contour.level(), reference.current) << what << ", step " << n;
    ASSERT_EQ(contour.stage(), reference.stage) << what << ", step " << n;
    contour.advance();
    reference.advance();
  }
}

TEST(AdsrEnvelope, IsSilentUntilTheFirstNote) {
  for (const Unit unit : {Unit::kLevel, Unit::kDecibels}) {
    AdsrEnvelope contour(unit);
    contour.setRate(kRate);
    EXPECT_EQ(contour.level(), 0.0);
    contour.advance();
    EXPECT_EQ(contour.stage(), ExpEnvelope::kOff);
    contour.advanceBy(64);
    EXPECT_EQ(contour.level(), 0.0);
  }
}

// A note plays exactly the ExpEnvelope course of the settings: the sustain
// converted from dB where it is given so, the shapes 0.7 unless custom
// shapes are on. The course runs through attack (88 steps), decay (176),
// sustain and, after the note-off, the release (132) into off.
TEST(AdsrEnvelope, ANotePlaysTheCourseOfItsSettings) {
  struct Case {
    const char* name;
    Unit unit;
    float sustain;         // as the parameter gives it
    float expectedLevel;   // linear
    bool custom;
    float shapes[3];       // sent in every case; read only when custom
    float expectedShapes[3];
  };
  const float dbLevel = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
  const Case cases[] = {
      {"plain level", Unit::kLevel, 0.5f, 0.5f, false, {0.2f, 0.3f, 0.4f}, {0.7f, 0.7f, 0.7f}},
      {"level above 1", Unit::kLevel, 2.0f, 2.0f, false, {0.2f, 0.3f, 0.4f}, {0.7f, 0.7f, 0.7f}},
      {"dB", Unit::kDecibels, -6.0f, dbLevel, false, {0.2f, 0.3f, 0.4f}, {0.7f, 0.7f, 0.7f}},
      {"dB, custom shapes", Unit::kDecibels, -6.0f, dbLevel, true, {0.2f, 0.3f, 0.4f}, {0.2f, 0.3f, 0.4f}},
      {"level, custom shapes", Unit::kLevel, 0.25f, 0.25f, true, {0.9f, 0.3f, 0.5f}, {0.9f, 0.3f, 0.5f}},
  };
  for (const Case& c : cases) {
    Settings s;
    s.sustain = c.sustain;
    AdsrEnvelope contour = makeContour(c.unit, s);
    contour.setAttackShape(c.shapes[0]);
    contour.setDecayShape(c.shapes[1]);
    contour.setReleaseShape(c.shapes[2]);
    contour.setCustomShapes(c.custom);
    contour.noteOn();
    ExpEnvelope reference =
        referenceNote(s, c.expectedLevel, c.expectedShapes[0], c.expectedShapes[1], c.expectedShapes[2]);
    expectSameCourse(contour, reference, 600, c.name);
    EXPECT_EQ(contour.stage(), ExpEnvelope::kSustain) << c.name;
    // Near the sustain level; the sustain stage is still closing the small
    // overshoot the decay's last step left.
    EXPECT_NEAR(contour.level(), c.expectedLevel, 5e-3) << c.name;
    contour.noteOff();
    reference.release();
    expectSameCourse(contour, reference, 200, c.name);
    EXPECT_EQ(contour.stage(), ExpEnvelope::kOff) << c.name;
    // Stepping by blocks is the ExpEnvelope's own too.
    contour.noteOn();
    reference.trigger();
    contour.advanceBy(64);
    reference.advanceBy(64);
    EXPECT_EQ(contour.level(), reference.current) << c.name;
  }
}

// A new sustain reaches a note held in its sustain at once; during the
// attack and decay the note keeps the level it started with, and the next
// note takes the new one.
TEST(AdsrEnvelope, ANewSustainMovesAHeldNoteOnlyInItsSustain) {
  for (const Unit unit : {Unit::kLevel, Unit::kDecibels}) {
    const float first = unit == Unit::kLevel ? 0.5f : -6.0f;
    const float second = unit == Unit::kLevel ? 0.1f : -20.0f;
    const double secondLevel = unit == Unit::kLevel ? 0.1 : std::pow(10.0, -20.0 / 20.0);
    Settings s;
    s.sustain = first;

    AdsrEnvelope held = makeContour(unit, s);
    held.noteOn();
    for (int n = 0; n < 600; ++n) held.advance();
    ASSERT_EQ(held.stage(), ExpEnvelope::kSustain);
    held.setParam(AdsrEnvelope::kSustain, second);
    for (int n = 0; n < 20000; ++n) held.advance();
    EXPECT_NEAR(held.level(), secondLevel, 1e-4);

    AdsrEnvelope early = makeContour(unit, s);
    early.noteOn();
    for (int n = 0; n < 10; ++n) early.advance();
    ASSERT_EQ(early.stage(), ExpEnvelope::kAttack);
    early.setParam(AdsrEnvelope::kSustain, second);
    for (int n = 0; n < 20000; ++n) early.advance();
    const double firstLevel = unit == Unit::kLevel ? 0.5 : std::pow(10.0, -6.0 / 20.0);
    EXPECT_NEAR(early.level(), firstLevel, 1e-3);
    early.noteOn();
    for (int n = 0; n < 20000; ++n) early.advance();
    EXPECT_NEAR(early.level(), secondLevel, 1e-4);
  }
}

TEST(AdsrEnvelope, TakesOnlyTheFourSettings) {
  Settings s;
  AdsrEnvelope plain = makeContour(Unit::kLevel, s);
  AdsrEnvelope offered = makeContour(Unit::kLevel, s);
  for (const int index : {0, 1, 2, 3, 4, 9, 10, 11, 12, 13, 33}) {
    EXPECT_FALSE(offered.setParam(index, 3.0f)) << index;
  }
  plain.noteOn();
  offered.noteOn();
  for (int n = 0; n < 600; ++n) {
    ASSERT_EQ(offered.level(), plain.level()) << n;
    plain.advance();
    offered.advance();
  }
}

}  // namespace
}  // namespace vellamorn
