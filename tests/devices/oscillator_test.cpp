#include "devices/oscillator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

#include "dsp/fast_math.h"
#include "dsp/fft.h"
#include "dsp/min_blep_table.h"
#include "dsp/pink_noise.h"
#include "dsp/random.h"
#include "engine/device_list.h"
#include "engine/mod_group.h"
#include "engine/shared_tables.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

constexpr double kRate = 44100.0;
constexpr double kTwoPi = 6.283185307179586;

double noteHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// The phase increment an oscillator uses for a steady note, in radians per
// frame, rounded to float as it stores it.
float incrementFor(double note) { return static_cast<float>(noteHz(note) * kTwoPi / kRate); }

// One oscillator in a voice's list, reachable, playing a steady pitch that
// the test's block context hands it.
struct OscRig {
  DeviceList list{kVoiceAudioLayout.capacity};
  SampleBuffer pitch;  // the voice's pitch signal
  BlockContext context = testing::blockContext();
  Oscillator* osc = nullptr;

  explicit OscRig(float note = 69.0f) {
    list.setLayout(kVoiceAudioLayout);
    pitch.init(1, SampleBuffer::kBlockFrames);
    pitch.setControlStep(256.0f);
    context.pitch = &pitch;
    osc = testing::putDevice<Oscillator>(list, 0, kOscillatorDevice, true);
    osc->markReachable();
    setPitch(note);
  }
  void setPitch(float note) {
    pitch.data[0][0] = note;
    pitch.endValue = note;
  }
  // `blocks` blocks of channel 0 after a note-on.
  std::vector<float> play(int blocks) {
    osc->noteOn(60, 127);
    return render(blocks);
  }
  std::vector<float> render(int blocks) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
      osc->render(context);
      for (int j = 0; j < 256; ++j) {
        EXPECT_EQ(osc->output(0).data[1][j], osc->output(0).data[0][j]);
        out.push_back(osc->output(0).data[0][j]);
      }
    }
    return out;
  }
};

// Frequency from the upward zero crossings, interpolated between frames.
double zeroCrossingHz(const std::vector<float>& x, std::size_t skip = 512) {
  double first = -1, last = -1;
  int count = 0;
  for (std::size_t n = skip + 1; n < x.size(); ++n) {
    if (x[n - 1] < 0.0f && x[n] >= 0.0f) {
      const double t = static_cast<double>(n - 1) + x[n - 1] / (x[n - 1] - x[n]);
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  return (count - 1) * kRate / (last - first);
}

TEST(Oscillator, PlaysThePitchOfTheNoteWithTransposeAndFineTune) {
  struct Case {
    int waveform;
    float note;
    float transpose;  // rounded half up by the oscillator
    float fineTune;
    double expectedNote;
  };
  const Case cases[] = {
      {0, 33, 0, 0, 33},         {0, 57, 0, 0, 57},        {0, 69, 0, 0, 69},       {0, 93, 0, 0, 93},
      {0, 60, 12, 0, 72},        {0, 60, -7.5f, 0, 53},    {0, 60, 2.5f, 0.25f, 63.25},
      {1, 45, 0, 0, 45},         {1, 81, -12, 0.5f, 69.5}, {3, 69, 0, 0, 69},       {3, 40, 24.4f, -0.3f, 63.7},
  };
  for (const Case& c : cases) {
    testing::noise() = {};
    OscRig rig(c.note);
    rig.osc->setParam(1, static_cast<float>(c.waveform));
    rig.osc->setParam(2, c.transpose);
    rig.osc->setParam(3, c.fineTune);
    rig.osc->setParam(4, 0.5f);
    const double hz = zeroCrossingHz(rig.play(96));
    // Float phase arithmetic keeps the pitch within a fraction of a cent.
    EXPECT_NEAR(hz / noteHz(c.expectedNote), 1.0, 2e-4)
        << "waveform " << c.waveform << " note " << c.note << " transpose " << c.transpose;
  }
}

TEST(Oscillator, SawtoothStartsAtMinusOneAndRisesByTheIncrement) {
  OscRig rig(57.0f);
  const std::vector<float> out = rig.play(1);
  const float w = incrementFor(57.0);
  EXPECT_EQ(out[0], -1.0f);
  for (int n = 1; n < 20; ++n) EXPECT_NEAR(out[n] - out[n - 1], w / std::numbers::pi, 1e-6) << n;
}

// The energy of bins that lie away from every harmonic of f below Nyquist:
// what aliasing folds into the spectrum.
double inharmonicEnergy(const std::vector<float>& x, double hz) {
  const int n = 8192;
  std::vector<double> data(n);
  for (int j = 0; j < n; ++j) {
    // Blackman-Harris (-92 dB side lobes), so that the harmonics' leakage
    // does not hide the aliases.
    const double a = kTwoPi * j / n;
    const double window = 0.35875 - 0.48829 * std::cos(a) + 0.14128 * std::cos(2 * a) - 0.01168 * std::cos(3 * a);
    data[j] = x[x.size() - n + j] * window;
  }
  fftReal(data.data(), n, 1);
  double energy = 0;
  for (int k = 1; k < n / 2; ++k) {
    const double f = k * kRate / n;
    const double harmonic = std::round(f / hz) * hz;
    if (std::abs(f - harmonic) < 6 * kRate / n) continue;  // main lobe of a harmonic
    energy += data[2 * k] * data[2 * k] + data[2 * k + 1] * data[2 * k + 1];
  }
  return energy;
}

TEST(Oscillator, StepCorrectionsSuppressTheSawtoothsAliasing) {
  for (const float note : {88.0f, 100.0f, 105.3f}) {
    OscRig rig(note);
    const std::vector<float> corrected = rig.play(40);
    // The naive sawtooth of the same phase sequence.
    std::vector<float> naive;
    const float w = incrementFor(note);
    float p = 0.0f;
    for (std::size_t n = 0; n < corrected.size(); ++n) {
      if (p > kTwoPi) p = static_cast<float>(p - kTwoPi);
      naive.push_back(static_cast<float>(p / std::numbers::pi - 1.0));
      p = p + w;
    }
    const double gainDb = 10.0 * std::log10(inharmonicEnergy(naive, noteHz(note)) /
                                            inharmonicEnergy(corrected, noteHz(note)));
    EXPECT_GT(gainDb, 20.0) << "note " << note;
  }
}

TEST(Oscillator, ACorrectionNearTheBlockEndContinuesInTheNextBlock) {
  // A period of about 250 frames puts the first wrap near the block's end
  // and the second one, at frame 501, near the end of the second block.
  const double note = 69.0 + 12.0 * std::log2(kRate / 250.3 / 440.0);
  OscRig rig(static_cast<float>(note));
  std::vector<float> out = rig.play(2);
  const MinBlepTable& table = testing::tables().minBlep();
  EXPECT_EQ(&rig.osc->stepTable(), &table);
  // The first correction ran over into the second block and has been freed;
  // only the second wrap's is still live.
  EXPECT_EQ(rig.osc->liveCorrections(), 1);
  const std::vector<float> third = rig.render(1);
  out.insert(out.end(), third.begin(), third.end());

  // The naive sawtooth plus, after every wrap, the step table's residual
  // scaled by the jump of 2, read from the wrap's sub-frame position.
  const float w = incrementFor(static_cast<float>(note));
  struct Wrap {
    int frame;
    int tablePos;
  };
  std::vector<Wrap> wraps;
  float p = 0.0f;
  for (int n = 0; n < 768; ++n) {
    if (p > kTwoPi) {
      p = static_cast<float>(p - kTwoPi);
      wraps.push_back({n, static_cast<int>(std::floor(p / w * 64.0f))});
    }
    float expected = static_cast<float>(p / std::numbers::pi - 1.0);
    for (const Wrap& wrap : wraps) {
      const int pos = wrap.tablePos + 64 * (n - wrap.frame);
      if (pos < table.length) expected = expected + 2.0f * table.residual[pos];
    }
    ASSERT_NEAR(out[n], expected, 1e-6) << "frame " << n;
    p = p + w;
  }
  ASSERT_EQ(wraps.size(), 3u);
  ASSERT_GT(wraps[0].frame, 240);
  ASSERT_LT(wraps[0].frame, 256);
  // The second correction crosses into the third block, where it goes on
  // from that block's first frame.
  ASSERT_GT(wraps[1].frame + table.length / 64, 512);
  ASSERT_LT(wraps[1].frame, 512);
}

TEST(Oscillator, PulseWidthIsHeldBetween2And98Percent) {
  auto pulse = [](float width) {
    OscRig rig(62.0f);
    rig.osc->setParam(1, 1.0f);
    rig.osc->setParam(4, width);
    return rig.play(30);
  };
  EXPECT_EQ(pulse(0.0f), pulse(0.02f));
  EXPECT_EQ(pulse(-3.0f), pulse(0.02f));
  EXPECT_EQ(pulse(1.0f), pulse(0.98f));
  EXPECT_NE(pulse(0.5f), pulse(0.98f));
  // The width is the time spent low: the mean is 1 - 2 x width.
  for (const float width : {0.02f, 0.25f, 0.5f, 0.98f}) {
    const std::vector<float> x = pulse(width);
    double mean = 0;
    // Whole periods only: about 293.7 Hz, so 6000 frames hold 40 of them.
    const double periodFrames = kRate / noteHz(62.0);
    const int frames = static_cast<int>(std::round(40 * periodFrames));
    for (int n = 0; n < frames; ++n) mean += x[n];
    EXPECT_NEAR(mean / frames, 1.0 - 2.0 * width, 0.01) << width;
  }
  // A square wave starts low after a note-on.
  EXPECT_EQ(pulse(0.5f)[0], -1.0f);
}

TEST(Oscillator, WhiteNoiseAtFullBrightnessIsTheRawNoise) {
  for (const float colour : {0.0f, 6.0f}) {
    OscRig rig;
    rig.osc->setParam(1, 2.0f);
    rig.osc->setParam(6, colour);
    const std::vector<float> out = rig.play(4);
    std::uint32_t state = Oscillator::kWhiteNoiseSeed;
    for (std::size_t n = 0; n < out.size(); ++n) ASSERT_EQ(out[n], drawBipolar(state)) << n;
  }
}

TEST(Oscillator, DarkestNoiseIsTheOnePoleOutputScaledBackUp) {
  for (const float colour : {-20.0f, -45.0f}) {
    OscRig rig;
    rig.osc->setParam(1, 2.0f);
    rig.osc->setParam(6, colour);
    const std::vector<float> out = rig.play(16);
    std::uint32_t state = Oscillator::kWhiteNoiseSeed;
    const double c = 2.0 / 513.0;
    double level = 0;
    for (std::size_t n = 0; n < out.size(); ++n) {
      level += (drawBipolar(state) - level) * c;
      ASSERT_NEAR(out[n], level * std::sqrt(513.0 / 2.0), 2e-4) << n;
    }
  }
}

TEST(Oscillator, NoisePowerStaysNearTheRawNoisesWhateverTheColour) {
  // A one-pole of coefficient c passes c / (2 - c) of white noise's power;
  // the division by sqrt(c) brings that back to 1 / (2 - c) of the raw
  // power (1/3): between a half and the whole.
  for (const float colour : {0.0f, -3.0f, -10.0f, -20.0f}) {
    OscRig rig;
    rig.osc->setParam(1, 2.0f);
    rig.osc->setParam(6, colour);
    // The one-pole coefficient of the colour: from the gain g, e = 2^(-1/g)
    // and c = 4e / (2e + 1).
    const double e = std::pow(2.0, -1.0 / std::pow(10.0, std::max(colour, -20.0f) / 20.0));
    const double c = 4.0 * e / (2.0 * e + 1.0);
    const std::vector<float> out = rig.play(2000);
    double power = 0;
    for (std::size_t n = 4096; n < out.size(); ++n) power += static_cast<double>(out[n]) * out[n];
    power /= static_cast<double>(out.size() - 4096);
    EXPECT_NEAR(power / (1.0 / 3.0), 1.0 / (2.0 - c), 0.06) << colour;
  }
}

TEST(Oscillator, PinkNoiseReadsItsOwnGeneratorOnly) {
  OscRig rig;
  rig.osc->setParam(1, 2.0f);
  rig.osc->setParam(5, 1.0f);
  const std::vector<float> out = rig.play(3);
  PinkNoise pink{};
  pink.init(57433, 0.0f);
  for (std::size_t n = 0; n < out.size(); ++n) ASSERT_EQ(out[n], pink.next()) << n;
  // The white generator has not moved meanwhile: switched over, it starts
  // from its seed.
  rig.osc->setParam(5, 0.0f);
  const std::vector<float> white = rig.render(2);
  std::uint32_t state = Oscillator::kWhiteNoiseSeed;
  for (std::size_t n = 0; n < white.size(); ++n) ASSERT_EQ(white[n], drawBipolar(state)) << n;
}

TEST(Oscillator, SineWithoutPhaseNoiseIsACleanFastSine) {
  testing::noise() = {};
  OscRig rig(64.0f);
  rig.osc->setParam(1, 3.0f);
  const std::vector<float> out = rig.play(8);
  const float w = incrementFor(64.0);
  float p = 0.0f;
  for (std::size_t n = 0; n < out.size(); ++n) {
    ASSERT_EQ(out[n], fastSin(p)) << n;
    p = p + w;
    if (p > kTwoPi) p = static_cast<float>(p - kTwoPi);
  }
  // The shared jitter generator still moved once per frame.
  std::uint32_t state = kPhaseNoiseSeed;
  for (std::size_t n = 0; n < out.size(); ++n) state = lcgStep(state);
  EXPECT_EQ(testing::noise().phase, state);
}

TEST(Oscillator, HeavyPhaseJitterKeepsTheSineInRange) {
  // The jitter can walk the phase below zero; it must stay where fastSin
  // holds, so the output never leaves [-1, 1] by more than its error.
  OscRig rig(40.0f);
  rig.osc->setParam(1, 3.0f);
  rig.osc->setParam(7, 40.0f);
  const std::vector<float> out = rig.play(400);
  for (std::size_t n = 0; n < out.size(); ++n) ASSERT_LE(std::abs(out[n]), 1.0011f) << n;
  // A moderate amount leaves the pitch where it was on average.
  OscRig mild(69.0f);
  mild.osc->setParam(1, 3.0f);
  mild.osc->setParam(7, 0.05f);
  EXPECT_NEAR(zeroCrossingHz(mild.play(200)) / 440.0, 1.0, 5e-3);
}

TEST(Oscillator, PitchesAboveHalfTheSampleRateAllPlayAtIt) {
  // The increment stops at pi radians per frame, so every pitch beyond
  // (however far, or not a number) renders the same samples, the phase
  // wraps once a frame at most and the live corrections stay few.
  for (float waveform : {0.0f, 1.0f}) {
    SCOPED_TRACE(waveform);
    std::vector<float> first;
    for (float note : {140.0f, 300.0f, 1e30f, std::numeric_limits<float>::infinity(),
                       std::numeric_limits<float>::quiet_NaN()}) {
      SCOPED_TRACE(note);
      OscRig rig(note);
      rig.osc->setParam(1, waveform);
      rig.osc->setParam(4, 0.3f);
      const std::vector<float> out = rig.play(40);
      for (std::size_t n = 0; n < out.size(); ++n) ASSERT_LE(std::abs(out[n]), 4.0f) << n;
      // Two blocks' worth of new ones at most (finished entries may wait a
      // block to leave the list), far from filling the pool.
      EXPECT_LE(rig.osc->liveCorrections(), 2 * 2 * 256);
      if (first.empty()) {
        first = out;
      } else {
        EXPECT_EQ(out, first);
      }
    }
  }
  // A fine tune of 1e30 semitones is the same pitch again.
  OscRig tuned(60.0f);
  tuned.osc->setParam(3, 1e30f);
  OscRig high(300.0f);
  EXPECT_EQ(tuned.play(8), high.play(8));
}

TEST(Oscillator, AHugePhaseNoiseKeepsTheSineInRange) {
  for (float amount : {1e6f, 1e30f, std::numeric_limits<float>::infinity()}) {
    SCOPED_TRACE(amount);
    OscRig rig(60.0f);
    rig.osc->setParam(1, 3.0f);
    rig.osc->setParam(7, amount);
    const std::vector<float> out = rig.play(40);
    for (std::size_t n = 0; n < out.size(); ++n) ASSERT_LE(std::abs(out[n]), 1.0011f) << n;
  }
}

TEST(Oscillator, JitteredSinesOfTwoVoicesShareOneGeneratorInRenderOrder) {
  auto jitter = [](bool secondFirst) {
    testing::noise() = {};
    // Two voices' oscillators, each rendered from its own voice's context;
    // the contexts hand both the same noise generators.
    OscRig voices[2] = {OscRig(60.0f), OscRig(60.0f)};
    for (OscRig& v : voices) {
      v.osc->setParam(1, 3.0f);
      v.osc->setParam(7, 0.5f);
      v.osc->noteOn(60, 127);
    }
    if (secondFirst) voices[1].osc->render(voices[1].context);
    voices[0].osc->render(voices[0].context);
    if (!secondFirst) voices[1].osc->render(voices[1].context);
    const SampleBuffer& out = voices[0].osc->output(0);
    return std::vector<float>(out.data[0], out.data[0] + 256);
  };
  const std::vector<float> first = jitter(false);
  EXPECT_EQ(first, jitter(false));
  EXPECT_NE(first, jitter(true));
}

TEST(Oscillator, PitchModulationRampsTheIncrementAcrossEachSegment) {
  // Low enough that the first block holds no wrap and so no correction.
  OscRig rig(30.0f);
  DeviceList modulators{kVoiceModulatorLayout.capacity};
  auto* mod = testing::putDevice<testing::TestModulator>(modulators, 20, testing::TestModulator::info(), true, 4);
  const float points[5] = {0, 12, 12, -12, 0};  // semitones at frames 0, 64, 128, 192, 256
  for (int k = 0; k < 4; ++k) mod->values[k] = points[k];
  mod->endValue = points[4];
  mod->publish();
  rig.osc->group(0).slots[0].source = mod;
  rig.osc->group(0).slots[0].amount = 1.0f;
  const std::vector<float> out = rig.play(1);
  // The sawtooth rises by w / pi per frame: at each control point w is that
  // point's increment, halfway to the next one it is the mean of both.
  auto slopeAt = [&](int n) { return (out[n + 1] - out[n]) * std::numbers::pi; };
  for (int k = 0; k < 4; ++k) {
    const double here = incrementFor(30.0 + points[k]);
    const double next = incrementFor(30.0 + points[k + 1]);
    EXPECT_NEAR(slopeAt(k * 64), here, 5e-7) << k;
    EXPECT_NEAR(slopeAt(k * 64 + 32), 0.5 * (here + next), 5e-7) << k;
  }
}

TEST(Oscillator, AGlideWithoutModulationIsOneSegmentOfTheWholeBlock) {
  OscRig rig(30.0f);
  rig.pitch.endValue = 42.0f;  // the voice glides an octave up in this block
  const std::vector<float> out = rig.play(1);
  auto slopeAt = [&](int n) { return (out[n + 1] - out[n]) * std::numbers::pi; };
  const double from = incrementFor(30.0), to = incrementFor(42.0);
  // Linear in the increment, not in the pitch.
  for (const int n : {0, 64, 128, 200}) EXPECT_NEAR(slopeAt(n), from + (to - from) * n / 256.0, 5e-7) << n;
  rig.setPitch(42.0f);
  const std::vector<float> next = rig.render(1);
  EXPECT_NEAR((next[1] - next[0]) * std::numbers::pi, to, 5e-7);
}

}  // namespace
}  // namespace vellamorn
