#include "devices/stereo_delay.h"

#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "dsp/tempo_divisions.h"
#include "engine/device_list.h"
#include "engine/modulation.h"
#include "modulators/lfo.h"
#include "modulators/sample_and_hold.h"
#include "tests/devices/effect_rig.h"

namespace vellamorn {
namespace {

using testing::EffectRig;
using testing::impulse;
using testing::toDb;

struct DelayRig : EffectRig<StereoDelay> {
  explicit DelayRig(bool inVoice = false) : EffectRig<StereoDelay>(10, inVoice) { connect(0, 1); }
  void set(int index, float value) { device->setParam(index, value); }
};

// The shortest delay a voice's short lines take, seconds: a few frames over
// StereoDelay::kShortestStoredDelay.
constexpr float kShortestDelay = 330.0f / 44100.0f;

// The peak of a side's output within `halfWidth` frames of `at`.
float peakNear(const std::vector<float>& x, std::size_t at, std::size_t halfWidth = 2) {
  float peak = 0.0f;
  for (std::size_t n = at - halfWidth; n <= at + halfWidth; ++n) peak = std::max(peak, std::fabs(x[n]));
  return peak;
}

TEST(StereoDelay, EchoesLandOnTheRoutedSideAndFadeAtTheDecayRate) {
  // An impulse on the left input; the delay is 0.25 s (11025 frames, a whole
  // number, so every echo is a single sample) and -24 dB per second, 6 dB
  // per repeat. `sides` lists where echo 1, 2, 3 land (0 left, 1 right) and
  // `first` is echo 1's amplitude.
  struct Case {
    int routing;
    int sides[3];
    float first;
  };
  const Case cases[] = {
      {0, {0, 0, 0}, 1.0f},         // straight
      {1, {1, 0, 1}, 1.0f},         // crossed: the sides swap every pass
      {2, {0, 1, 0}, 0.70710677f},  // mono sum into the left line, ping-pong
      {3, {1, 0, 1}, 0.70710677f},  // mono sum into the right line, ping-pong
  };
  constexpr std::size_t kDelay = 11025;
  const double perRepeatDb = -24.0 * 0.25;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.routing);
    DelayRig rig;
    rig.set(2, 0.25f);
    rig.set(3, -24.0f);
    rig.set(4, -200.0f);
    rig.set(5, 0.0f);
    rig.set(6, static_cast<float>(c.routing));
    rig.a->left = impulse(256);
    std::vector<float> right;
    const std::vector<float> left = rig.run(4 * 11025 / 256 + 2, &right);
    const std::vector<float>* side[2] = {&left, &right};
    for (int e = 0; e < 3; ++e) {
      const std::size_t at = (e + 1) * kDelay;
      const float here = peakNear(*side[c.sides[e]], at);
      const float other = peakNear(*side[1 - c.sides[e]], at);
      EXPECT_NEAR(toDb(here / c.first), e * perRepeatDb, 0.01) << "echo " << e + 1;
      EXPECT_LT(other, 1e-6f) << "echo " << e + 1;
      // Nothing comes back early.
      EXPECT_LT(std::fabs(left[at - kDelay / 2]) + std::fabs(right[at - kDelay / 2]), 1e-6f);
    }
  }
}

TEST(StereoDelay, ALockedDelayFollowsTheTempo) {
  DelayRig rig;
  rig.set(1, 6.0f);  // two cycles per four beats: a half note
  rig.set(3, -200.0f);
  rig.set(4, -200.0f);
  // 4 / 2 / (427 / 60) s at 427 beats per minute.
  EXPECT_NEAR(rig.device->baseDelay(rig.context.beatsPerSecond), 0.28103, 1e-5);
  EXPECT_NEAR(rig.device->baseDelay(rig.context.beatsPerSecond) * 44100.0, 12393.4, 0.05);
  rig.a->left = impulse(256);
  const std::vector<float> out = rig.run(12393 / 256 + 2);
  // A fractional delay splits the echo over two frames; its centre of mass
  // sits at the delay.
  double mass = 0.0;
  double moment = 0.0;
  for (std::size_t n = 12380; n < 12410; ++n) {
    mass += out[n];
    moment += out[n] * static_cast<double>(n);
  }
  EXPECT_NEAR(mass, 1.0, 1e-4);
  EXPECT_NEAR(moment / mass, 4.0 / 2.0 / (427.0 / 60.0) * 44100.0, 0.02);
}

TEST(StereoDelay, ADelayLongerThanTheLinesReadsThemModuloTheirLength) {
  // Division 17 (1/32 cycle per four beats) at 427 beats per minute: 17.99 s,
  // more than the 524288-frame lines hold, so the echo returns after the
  // delay less one line length.
  DelayRig rig;
  rig.set(1, 17.0f);
  rig.set(3, -200.0f);
  rig.set(4, -200.0f);
  const double frames = 4.0 / (1.0 / 32.0) / (427.0 / 60.0) * 44100.0 - 524288.0;
  rig.a->left = impulse(256);
  const std::vector<float> out = rig.run(static_cast<int>(frames) / 256 + 2);
  const std::size_t at = static_cast<std::size_t>(frames);
  EXPECT_NEAR(out[at] + out[at + 1], 1.0, 1e-3);
  EXPECT_NEAR(at + out[at + 1] / (out[at] + out[at + 1]), frames, 0.1);
}

TEST(StereoDelay, TailIsTheDelayPlusATenthOfASecondWhenLocked) {
  struct Case {
    float sync, time, tail;
  };
  for (const Case& c : {Case{0, 0.5f, 0.5f}, Case{0, 2.25f, 2.25f}, Case{6, 0.5f, 0.38103f}, Case{9, 0, 4 / 0.25f / (427 / 60.f) + 0.1f}}) {
    DelayRig rig;
    rig.set(1, c.sync);
    rig.set(2, c.time);
    EXPECT_NEAR(rig.device->ownTailTime(rig.context), c.tail, 1e-5) << c.sync << " " << c.time;
    EXPECT_NEAR(rig.device->tailTime(rig.context), c.tail, 1e-5);  // the source adds no tail
  }
}

TEST(StereoDelay, EchoesCarryAcrossTheWrapOfTheLines) {
  DelayRig rig;
  rig.set(2, 0.25f);
  rig.set(3, -24.0f);
  rig.set(4, -200.0f);
  // Run silence up to four blocks before the end of the lines, then start:
  // the first echo is written before the wrap and read after it.
  rig.run((rig.device->lineLength() - rig.device->writePosition()) / 256 - 4);
  ASSERT_EQ(rig.device->writePosition(), rig.device->lineLength() - 4 * 256);
  rig.a->position = 0;
  rig.a->left = impulse(256, 100);
  const std::vector<float> out = rig.run(2 * 11025 / 256 + 2);
  EXPECT_NEAR(out[100 + 11025], 1.0f, 1e-6);
  EXPECT_NEAR(out[100 + 2 * 11025], 0.5011872f, 1e-5);
  // Everything else stays silent.
  double rest = 0.0;
  for (std::size_t n = 0; n < out.size(); ++n) {
    if (n != 100 + 11025 && n != 100 + 2 * 11025) rest += std::fabs(out[n]);
  }
  EXPECT_LT(rest, 1e-5);
}

TEST(StereoDelay, LinesStandStillWhileTheInputIsUnplugged) {
  DelayRig rig;
  rig.set(2, 0.1f);  // 4410 frames
  rig.set(4, -200.0f);
  rig.a->left = impulse(256);
  rig.run(10);  // 2560 frames: the echo is still on its way
  const std::int32_t writePos = rig.device->writePosition();
  rig.disconnect(0);
  const std::vector<float> silent = rig.run(30);
  for (float v : silent) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(rig.device->writePosition(), writePos);
  EXPECT_FALSE(rig.device->isSounding(true));
  rig.connect(0, 1);
  const std::vector<float> out = rig.run(10);
  // The echo arrives 4410 frames after the impulse, counting connected
  // frames only.
  EXPECT_NEAR(out[4410 - 2560], 1.0f, 1e-6);
}

TEST(StereoDelay, SizingAgainReplacesTheLinesWithEmptyOnes) {
  // The rig sized the lines once at 44.1 kHz; each case sizes them again with
  // an echo on its way. The old lines go (the sanitizer build reports a leak
  // or a double release here), the new ones are empty and as long as the
  // rate needs, and a new impulse echoes after 0.1 s at the new rate.
  struct Case {
    float rate;
    std::int32_t lineLength;  // eight seconds, rounded up to a power of two
    std::size_t delayFrames;
  };
  DelayRig rig;
  rig.set(2, 0.1f);
  rig.set(4, -200.0f);
  for (const Case& c : {Case{96000.0f, 1048576, 9600}, Case{44100.0f, 524288, 4410}}) {
    SCOPED_TRACE(c.rate);
    rig.a->position = 0;
    rig.a->left = impulse(256);
    rig.run(10);  // the echo is still on its way
    rig.device->setSampleRate(c.rate);
    EXPECT_EQ(rig.device->lineLength(), c.lineLength);
    EXPECT_EQ(rig.device->writePosition(), 0);
    const std::vector<float> emptied = rig.run(60);
    for (float v : emptied) ASSERT_LT(std::fabs(v), 1e-12f);
    rig.a->position = 0;
    const std::vector<float> out = rig.run(static_cast<int>(c.delayFrames) / 256 + 2);
    EXPECT_NEAR(out[c.delayFrames], 1.0f, 1e-6);
    EXPECT_LT(std::fabs(out[c.delayFrames - 1]) + std::fabs(out[c.delayFrames + 1]), 1e-6f);
  }
}

TEST(StereoDelay, GroupZeroAddsSecondsToTheDelay) {
  // A delay of 0.1 s and a modulator at 0.5 with depth 0.04 s on group 0,
  // four control points a block.
  DelayRig rig;
  DeviceList modulators{kChannelModulatorLayout.capacity};
  modulators.setLayout(kChannelModulatorLayout);
  auto* lfo = testing::putDevice<testing::TestModulator>(modulators, 0, testing::TestModulator::info(), false, 4);
  for (int k = 0; k < 4; ++k) lfo->values[k] = 0.5f;
  lfo->endValue = 0.5f;
  lfo->publish();
  applyRouteToGroup(rig.device->group(0), testing::addRoute(1005001, 2000000, 0.04f), modulators);
  rig.set(2, 0.1f);
  rig.set(4, -200.0f);
  rig.a->left = testing::sine(1000.0, 0.5, 256 * 40);
  const std::vector<float> out = rig.run(40);
  // 0.1 s + 0.5 x 0.04 s = 0.12 s: the tone comes back 5292 frames late.
  for (std::size_t n = 6000; n < 10000; n += 97) {
    EXPECT_NEAR(out[n], 0.5 * std::sin(2.0 * testing::kPi * 1000.0 * (n - 5292.0) / 44100.0), 2e-3) << n;
  }
}

TEST(StereoDelay, AVoiceKeepsOnlyTheLinesItsDelaysReach) {
  // 32 copies live in every channel that has one, so a voice's lines hold
  // the longest delay the patch, the song and the routes can give it, plus a
  // margin; where that cannot be bounded, the full eight seconds.
  constexpr std::int32_t kFull = 524288;
  enum class Route { kNone, kUnbounded, kLfo, kLfoLouderInTheSong, kLfoWithAmplitudeInput, kSampleAndHold };
  struct Case {
    const char* what;
    bool inVoice;
    float delayTime;
    std::vector<std::pair<int, float>> foreseen;  // parameter, value
    Route route;                                  // a modulator on group 0, 0.01 s per unit
    std::int32_t storage;
  };
  const Case cases[] = {
      {"0.5 s", true, 0.5f, {}, Route::kNone, 32768},
      {"the song asks for 1 s later", true, 0.5f, {{2, 1.0f}, {2, 0.2f}}, Route::kNone, 65536},
      {"the song lengthens a short one", true, 0.01f, {{2, 0.7f}}, Route::kNone, 32768},
      {"tempo-locked in the song", true, 0.5f, {{1, 5.0f}}, Route::kNone, kFull},
      {"a division past the table's start is free", true, 0.5f, {{1, -3.0f}}, Route::kNone, 32768},
      {"modulated without a bound", true, 0.5f, {}, Route::kUnbounded, kFull},
      {"an LFO of amplitude 1 adds 0.01 s", true, 0.5f, {}, Route::kLfo, 32768},
      {"the song makes that LFO 40 times louder", true, 0.5f, {}, Route::kLfoLouderInTheSong, 65536},
      {"an LFO whose amplitude is modulated", true, 0.5f, {}, Route::kLfoWithAmplitudeInput, kFull},
      {"a sample-and-hold of amplitude 1", true, 0.74f, {}, Route::kSampleAndHold, 65536},
      {"shorter than a block and its margin", true, 0.5f, {{2, 0.007f}}, Route::kNone, kFull},
      {"an LFO takes it below a block", true, 0.015f, {}, Route::kLfo, kFull},
      {"negative", true, 0.5f, {{2, -1.0f}}, Route::kNone, kFull},
      {"not a number", true, 0.5f, {{2, std::nanf("")}}, Route::kNone, kFull},
      {"longer than the lines", true, 0.5f, {{2, 100.0f}}, Route::kNone, kFull},
      {"at channel level", false, 0.5f, {}, Route::kNone, kFull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DelayRig rig(c.inVoice);
    DeviceList modulators{kChannelModulatorLayout.capacity};
    modulators.setLayout(kChannelModulatorLayout);
    Device* modulator = nullptr;
    switch (c.route) {
      case Route::kNone:
        break;
      case Route::kUnbounded:
        modulator = testing::putDevice<testing::TestModulator>(modulators, 0, testing::TestModulator::info(), false, 1);
        break;
      case Route::kSampleAndHold:
        modulator = testing::putDevice<SampleAndHold>(modulators, 0, kSampleAndHoldDevice, true);
        modulator->setParam(SampleAndHold::kAmplitude, 1.0f);
        break;
      default:
        modulator = testing::putDevice<Lfo>(modulators, 0, kLfoDevice, true);
        modulator->setParam(Lfo::kAmplitude, 1.0f);
        if (c.route == Route::kLfoLouderInTheSong) modulator->foreseeParam(Lfo::kAmplitude, -40.0f);
        if (c.route == Route::kLfoWithAmplitudeInput) modulator->connectInput(Lfo::kAmplitudeInput, modulator, 0);
        break;
    }
    if (modulator) applyRouteToGroup(rig.device->group(0), testing::addRoute(1005001, 2000000, 0.01f), modulators);
    rig.set(2, c.delayTime);
    for (const auto& [index, value] : c.foreseen) rig.device->foreseeParam(index, value);
    rig.device->prepare();
    EXPECT_EQ(rig.device->storageLength(), c.storage);
    EXPECT_EQ(rig.device->lineLength(), kFull);
  }
}

TEST(StereoDelay, AVoicesShortLinesSoundAsTheFullOnesDo) {
  // The same voice delay twice, one told the song reaches 7.9 s (so it keeps
  // the full lines), over noise for long enough to wrap the short lines
  // fifteen times, with the delay gliding between the values it was given,
  // every routing, feedback, and notes that restart the ramps while the
  // lines keep what they hold; then again with an LFO on the delay whose
  // amplitude the song doubles halfway.
  for (bool modulated : {false, true}) {
    SCOPED_TRACE(modulated ? "modulated" : "unmodulated");
    DelayRig shortLines(true);
    DelayRig fullLines(true);
    DeviceList modulators{kChannelModulatorLayout.capacity};
    modulators.setLayout(kChannelModulatorLayout);
    auto* lfo = testing::putDevice<Lfo>(modulators, 0, kLfoDevice, true);
    lfo->setParam(Lfo::kRateHz, 3.0f);
    lfo->setParam(Lfo::kAmplitude, 1.0f);
    lfo->foreseeParam(Lfo::kAmplitude, 2.0f);
    // Modulated, the longest delay fits the short lines only without the
    // LFO's 0.02 s, so they must count the route to sound right.
    const float lowest = modulated ? kShortestDelay + 0.02f : kShortestDelay;
    const float longest = modulated ? 0.725f : 0.43f;
    const float delays[] = {0.3f, lowest, longest, 0.04f, longest};
    for (DelayRig* rig : {&shortLines, &fullLines}) {
      if (modulated) applyRouteToGroup(rig->device->group(0), testing::addRoute(1005001, 2000000, 0.01f), modulators);
      rig->set(2, delays[0]);
      rig->set(3, -6.0f);
      rig->set(5, -3.0f);
      for (float d : delays) rig->device->foreseeParam(2, d);
      std::uint32_t seed = 1;
      for (std::vector<float>* side : {&rig->a->left, &rig->a->right}) {
        side->resize(256 * 2000);
        for (float& x : *side) x = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) * 0x1p-23f - 1.0f;
      }
      rig->connect(1, 1);
    }
    fullLines.device->foreseeParam(2, 7.9f);
    shortLines.device->prepare();
    fullLines.device->prepare();
    ASSERT_EQ(shortLines.device->storageLength(), modulated ? 65536 : 32768);
    ASSERT_EQ(fullLines.device->storageLength(), fullLines.device->lineLength());
    for (int k = 0; k < 2000; ++k) {
      if (k % 100 == 50) {
        for (DelayRig* rig : {&shortLines, &fullLines}) {
          rig->set(2, delays[(k / 100) % 5]);
          rig->set(6, static_cast<float>((k / 100) % 4));
          if (k % 300 == 50) rig->device->noteOn(60, 100);
        }
      }
      if (k == 1000) lfo->setParam(Lfo::kAmplitude, 2.0f);
      modulators.renderAll(shortLines.context);
      std::vector<float> aRight, bRight;
      const std::vector<float> a = shortLines.run(1, &aRight);
      const std::vector<float> b = fullLines.run(1, &bRight);
      ASSERT_EQ(a, b) << "block " << k;
      ASSERT_EQ(aRight, bRight) << "block " << k;
    }
  }
}

}  // namespace
}  // namespace vellamorn
