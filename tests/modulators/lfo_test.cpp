#include "modulators/lfo.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "dsp/tempo_divisions.h"
#include "engine/block_context.h"
#include "engine/device_list.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

constexpr double kRate = 44100.0;
constexpr double kTwoPi = 6.283185307179586;
constexpr float kBeatsPerSecond = 427.0f / 60.0f;

// An LFO in channel modulator slot 2 or voice modulator slot 20, and the
// blocks it renders: the song's tempo, at the position the test sets.
struct LfoRig {
  DeviceList list{kChannelModulatorLayout.capacity};
  DeviceList voiceList{kVoiceModulatorLayout.capacity};
  BlockContext context = testing::blockContext(kBeatsPerSecond);
  Lfo* lfo = nullptr;

  explicit LfoRig(bool inVoice = false) {
    lfo = inVoice ? testing::putDevice<Lfo>(voiceList, 20, kLfoDevice, true)
                  : testing::putDevice<Lfo>(list, 2, kLfoDevice, false);
    lfo->setParam(4, 1.0f);
  }
  Lfo* addChannelLfo(int slot) { return testing::putDevice<Lfo>(list, slot, kLfoDevice, false); }
};

TEST(Lfo, WaveformsAreUnipolarShapesOfThePhase) {
  struct Case {
    int waveform;
    float x;
    float value;
  };
  const Case cases[] = {
      {0, 0.0f, 0.0f},    {0, 3.14159265f, 1.0f},  {0, 1.5707964f, 0.5f}, {1, 1.5707964f, 0.5f},
      {1, 4.712389f, 0.5f}, {2, 3.14159265f, 0.5f}, {3, 1.5707964f, 0.75f}, {4, 3.0f, 1.0f},
      {4, 3.2f, 0.0f},    {5, 3.0f, 0.0f},          {5, 6.0f, 1.0f},
  };
  for (const Case& c : cases) EXPECT_NEAR(Lfo::shape(c.waveform, c.x), c.value, 1e-6) << c.waveform << " " << c.x;
}

TEST(Lfo, ControlStepGivesAtLeastSixteenPointsPerCycle) {
  struct Case {
    float hz;
    float rate;
    int step;
  };
  for (const Case c : {Case{2.0f, 32.0f, 256}, Case{20.0f, 320.0f, 128}, Case{100.0f, 1600.0f, 16},
                       Case{0.0f, 0.0f, 256}}) {
    LfoRig rig(true);
    rig.lfo->setParam(3, c.hz);
    rig.lfo->render(rig.context);
    EXPECT_FLOAT_EQ(rig.lfo->controlRate(), c.rate) << c.hz;
    EXPECT_EQ(rig.lfo->output(0).step, c.step) << c.hz;
    EXPECT_EQ(rig.lfo->output(0).frames, 256 / c.step) << c.hz;
  }
}

TEST(Lfo, AFasterModulatingSourceRaisesTheControlRate) {
  LfoRig rig(true);
  rig.lfo->setParam(3, 2.0f);
  // A source at 6.25 Hz publishes at 100 Hz; at amplitude 0 it publishes
  // silence, so only its rate reaches the LFO under test.
  Lfo* fm = testing::putDevice<Lfo>(rig.voiceList, 18, kLfoDevice, true);
  fm->setParam(3, 6.25f);
  fm->setParam(4, 0.0f);
  fm->render(rig.context);
  ASSERT_FLOAT_EQ(fm->controlRate(), 100.0f);
  for (const int input : {0, 2, 1}) {
    for (std::int32_t i = 0; i < 3; ++i) rig.lfo->disconnectInput(i);
    rig.lfo->connectInput(input, fm, 0);
    rig.lfo->render(rig.context);
    if (input == 1) {
      EXPECT_FLOAT_EQ(rig.lfo->controlRate(), 32.0f);  // amplitude input: no effect
    } else {
      EXPECT_FLOAT_EQ(rig.lfo->controlRate(), 400.0f) << input;
      EXPECT_EQ(rig.lfo->output(0).step, 64);  // 44100 / 400 = 110.25
    }
  }
}

TEST(Lfo, ThePhaseOffsetArrivesInDegrees) {
  // The rising ramp standing still (rate 0) publishes the phase as a
  // fraction of the cycle: the offset, in radians over 2 pi.
  for (float degrees : {0.0f, 90.0f, 180.0f, 270.0f}) {
    LfoRig rig(true);
    rig.lfo->setParam(1, 2.0f);
    rig.lfo->setParam(5, degrees);
    rig.lfo->render(rig.context);
    EXPECT_NEAR(rig.lfo->output(0).data[0][0] * kTwoPi, degrees / 180.0 * 3.141592653589793, 1e-6) << degrees;
    EXPECT_EQ(rig.lfo->output(0).endValue, rig.lfo->output(0).data[0][0]) << degrees;
  }
}

TEST(Lfo, VoiceLevelRunsFromZeroAtEveryNote) {
  LfoRig rig(true);
  rig.lfo->setParam(3, 20.0f);
  rig.lfo->setParam(5, 90.0f);  // quarter-cycle offset
  for (int note = 0; note < 2; ++note) {
    rig.lfo->noteOn(60, 100);
    for (int b = 0; b < 3; ++b) {
      rig.lfo->render(rig.context);
      const SampleBuffer& out = rig.lfo->output(0);
      for (int k = 0; k <= out.frames; ++k) {
        const double t = (b * 256 + k * out.step) / kRate;
        const double expected = 0.5 - 0.5 * std::cos(kTwoPi * 20.0 * t + kTwoPi / 4);
        const float value = k == out.frames ? out.endValue : out.data[0][k];
        EXPECT_NEAR(value, expected, 2e-5) << "block " << b << " point " << k;
      }
    }
  }
}

TEST(Lfo, ChannelLevelPhaseFollowsTheSongPositionWhenEverCreated) {
  for (const int division : {0, 7, 9}) {
    LfoRig rig;
    rig.lfo->setParam(2, static_cast<float>(division));
    rig.lfo->setParam(3, 0.37f);
    Lfo* late = nullptr;
    for (int b = 0; b < 400; ++b) {
      rig.context.beatPosition = static_cast<float>(b * 256 / kRate * kBeatsPerSecond);
      if (b == 250) {
        late = rig.addChannelLfo(5);
        late->setParam(2, static_cast<float>(division));
        late->setParam(3, 0.37f);
        late->setParam(4, 1.0f);
      }
      rig.lfo->render(rig.context);
      if (late) {
        late->render(rig.context);
        ASSERT_EQ(late->output(0).data[0][0], rig.lfo->output(0).data[0][0]) << b;
        ASSERT_EQ(late->output(0).endValue, rig.lfo->output(0).endValue) << b;
      }
    }
    // And the phase at the song position is that of the cycles since the
    // start of the song.
    const double beats = rig.context.beatPosition;
    const double cycles =
        division == 0 ? beats / kBeatsPerSecond * 0.37 : tempoDivisions[division] * 0.25 * beats;
    const double expected = 0.5 - 0.5 * std::cos(kTwoPi * cycles);
    EXPECT_NEAR(rig.lfo->output(0).data[0][0], expected, 1e-4) << division;
  }
}

TEST(Lfo, ChannelLevelWithoutATempoStartsEveryBlockAtPhaseZero) {
  // No song time to follow: wherever the position says the song is, each
  // block starts from phase 0 and runs at the free rate, never NaN.
  LfoRig rig;
  rig.context = testing::blockContext(0.0f, 12.5f);
  rig.lfo->setParam(1, 2.0f);  // rising ramp: the value is the phase in cycles
  rig.lfo->setParam(3, 10.0f);
  for (int b = 0; b < 3; ++b) {
    rig.lfo->render(rig.context);
    EXPECT_EQ(rig.lfo->output(0).data[0][0], 0.0f) << b;
    EXPECT_NEAR(rig.lfo->output(0).endValue, 10.0 * 256 / kRate, 1e-5) << b;
  }
}

TEST(Lfo, TempoDivisionSevenIsOneCyclePerFourBeats) {
  LfoRig rig;
  rig.lfo->setParam(2, 7.0f);
  EXPECT_NEAR(rig.lfo->frequency(kBeatsPerSecond), 427.0 / 60.0 * 0.25, 1e-5);  // about 1.779 Hz
  rig.lfo->setParam(2, 15.0f);
  EXPECT_NEAR(rig.lfo->frequency(kBeatsPerSecond), 0.125 * 427.0 / 60.0 * 0.25, 1e-6);
  // Without a tempo a locked rate stands still; a free rate ignores it.
  EXPECT_EQ(rig.lfo->frequency(0.0f), 0.0f);
  rig.lfo->setParam(2, 0.0f);
  rig.lfo->setParam(3, 0.37f);
  EXPECT_EQ(rig.lfo->frequency(0.0f), 0.37f);
  EXPECT_EQ(rig.lfo->frequency(kBeatsPerSecond), 0.37f);
}

TEST(Lfo, AmplitudeAndItsModulationScaleTheOutput) {
  struct Case {
    float amplitude, depth, input;
    double scale;  // of the waveform
  };
  const Case cases[] = {{0.0f, 1.0f, 0.8f, 0.0}, {2.0f, 1.0f, 0.25f, 0.5}, {2.0f, 0.0f, 0.25f, 2.0},
                        {2.0f, 0.5f, 0.0f, 1.0}};
  for (const Case& c : cases) {
    LfoRig rig(true);
    auto* am = testing::putDevice<testing::TestModulator>(rig.voiceList, 17, testing::TestModulator::info(), true, 1);
    am->values[0] = am->endValue = c.input;
    am->publish();
    rig.lfo->connectInput(1, am, 0);
    rig.lfo->setParam(1, 4.0f);  // square: 1 in the first half
    rig.lfo->setParam(3, 2.0f);
    rig.lfo->setParam(4, c.amplitude);
    rig.lfo->setParam(7, c.depth);
    rig.lfo->noteOn(60, 100);
    rig.lfo->render(rig.context);
    EXPECT_NEAR(rig.lfo->output(0).data[0][0], c.scale, 1e-6) << c.amplitude << " " << c.depth;
  }
}

TEST(Lfo, FrequencyAndPhaseInputsBendTheCycle) {
  LfoRig rig(true);
  auto* mod = testing::putDevice<testing::TestModulator>(rig.voiceList, 17, testing::TestModulator::info(), true, 1);
  mod->values[0] = mod->endValue = 1.0f;
  mod->publish();
  rig.lfo->setParam(1, 2.0f);  // rising ramp: the value is the phase in cycles
  rig.lfo->setParam(3, 10.0f);
  // FM of 10 Hz per unit doubles the rate: 20 Hz.
  rig.lfo->connectInput(0, mod, 0);
  rig.lfo->setParam(6, 10.0f);
  rig.lfo->noteOn(60, 100);
  rig.lfo->render(rig.context);
  EXPECT_NEAR(rig.lfo->output(0).endValue, 20.0 * 256 / kRate, 1e-5);
  // PM of a quarter cycle per unit shifts the ramp by 0.25.
  rig.lfo->disconnectInput(0);
  rig.lfo->connectInput(2, mod, 0);
  rig.lfo->setParam(8, 0.25f);
  rig.lfo->noteOn(60, 100);
  rig.lfo->render(rig.context);
  EXPECT_NEAR(rig.lfo->output(0).data[0][0], 0.25, 1e-6);
  EXPECT_NEAR(rig.lfo->output(0).endValue, 0.25 + 10.0 * 256 / kRate, 1e-5);
}

}  // namespace
}  // namespace vellamorn
