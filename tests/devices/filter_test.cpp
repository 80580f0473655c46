#include "devices/filter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <vector>

#include "dsp/biquad_cascade.h"
#include "engine/device_list.h"
#include "engine/mod_group.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.141592653589793;

double noteHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// A unit impulse at the first frame of the first block, silence after.
class ImpulseSource : public Device {
 public:
  explicit ImpulseSource(const DeviceSetup& setup) : Device(setup) {}
  void render(const BlockContext&) override {
    output(0).clear();
    if (blocks++ == fireAt) output(0).data[0][0] = output(0).data[1][0] = 1.0f;
  }
  int blocks = 0;
  int fireAt = 0;  // the block whose first frame carries the impulse
};

// A filter fed by an impulse, at channel level (absolute cutoff) unless it
// sits in a voice, where it plays at the note in `pitch`.
struct FilterRig {
  DeviceList list{kChannelAudioLayout.capacity};
  SampleBuffer pitch;  // the voice's pitch signal, as a voice publishes it
  ImpulseSource* source = nullptr;
  Filter* filter = nullptr;
  BlockContext context = testing::blockContext();

  explicit FilterRig(bool inVoice = false) {
    list.setLayout(kChannelAudioLayout);
    pitch.init(1, SampleBuffer::kBlockFrames);
    pitch.setControlStep(256.0f);
    if (inVoice) context.pitch = &pitch;
    source = testing::putDevice<ImpulseSource>(list, 1, testing::testInfo(0, 1), inVoice);
    filter = testing::putDevice<Filter>(list, 29, kFilterDevice, inVoice);
    list.connect(testing::connectCommand(1, 1, 0, 29, 0));
  }
  // The voice plays `start` at the block's first frame and `end` at its last.
  void setPitch(float start, float end) {
    pitch.data[0][0] = start;
    pitch.endValue = end;
  }
  // The impulse response of channel c over `blocks` blocks.
  std::vector<double> impulseResponse(int blocks = 32, int c = 0) {
    std::vector<double> h;
    for (int b = 0; b < blocks; ++b) {
      list.renderAll(context);
      for (int j = 0; j < 256; ++j) h.push_back(filter->output(0).data[c][j]);
    }
    return h;
  }
};

// |H(f)| in dB from an impulse response, by a direct DFT at f.
double measuredDb(const std::vector<double>& h, double hz) {
  std::complex<double> sum = 0;
  for (std::size_t n = 0; n < h.size(); ++n) sum += h[n] * std::polar(1.0, -2.0 * kPi * hz * n / kRate);
  return 20.0 * std::log10(std::abs(sum));
}

// The analog prototypes' magnitudes at the prewarped frequency ratio x.
double lowPass(int slope, double x) {
  const int order = slope == 0 ? 1 : 2 * slope;
  return 1.0 / std::sqrt(1.0 + std::pow(x, 2 * order));
}
double highPass(int slope, double x) {
  // The first-order prototype becomes s^2 / (s^2 + s + 1).
  if (slope == 0) return x * x / std::sqrt((1 - x * x) * (1 - x * x) + x * x);
  return lowPass(slope, 1.0 / x);
}
double warp(double hz) { return std::tan(kPi * hz / kRate); }

// The expected response of the cascade (without the output gain) in dB.
double analyticDb(int mode, int slope, double fc, double octaves, double hz) {
  const double w = warp(hz);
  double m;
  if (mode == Filter::kLowPass) {
    m = lowPass(slope, w / warp(fc));
  } else if (mode == Filter::kHighPass) {
    m = highPass(slope, w / warp(fc));
  } else {
    const double r = std::pow(2.0, octaves / 2.0);
    m = lowPass(slope, w / warp(fc * r)) * highPass(slope, w / warp(fc / r));
  }
  return 20.0 * std::log10(m);
}

TEST(Filter, MagnitudeResponseMatchesTheAnalyticCascade) {
  const double cutoffNote = 83.0;  // 987.8 Hz
  const double fc = noteHz(cutoffNote);
  for (int mode = 0; mode <= 2; ++mode) {
    for (int slope = 0; slope <= 2; ++slope) {
      FilterRig rig;
      rig.filter->setParam(1, static_cast<float>(mode));
      rig.filter->setParam(2, static_cast<float>(slope));
      rig.filter->setParam(3, static_cast<float>(cutoffNote));
      rig.filter->setParam(6, 1.5f);
      const std::vector<double> h = rig.impulseResponse();
      // The output gain at resonance 0 and width 0.
      const double gainDb = 20.0 * std::log10(2.0 / (std::pow(10.0, 18.0 / 20.0) * 0.4));
      for (double hz = 40.0; hz < 19000.0; hz *= 1.18) {
        const double expected = analyticDb(mode, slope, fc, 1.5, hz) + gainDb;
        if (expected < -90.0) continue;  // below what the float signal path resolves
        EXPECT_NEAR(measuredDb(h, hz), expected, 0.05)
            << "mode " << mode << " slope " << slope << " at " << hz << " Hz";
      }
    }
  }
}

TEST(Filter, ButterworthAndFirstOrderLowPassAreThreeDecibelsDownAtTheCutoff) {
  struct Case {
    int mode, slope;
  };
  for (const Case c : {Case{0, 0}, Case{0, 1}, Case{0, 2}, Case{1, 1}, Case{1, 2}}) {
    for (const double note : {45.0, 69.0, 100.0}) {
      FilterRig rig;
      rig.filter->setParam(1, static_cast<float>(c.mode));
      rig.filter->setParam(2, static_cast<float>(c.slope));
      rig.filter->setParam(3, static_cast<float>(note));
      if (note > 96.0) {
        // Channel level stops at note 96; a voice-level filter goes on.
        FilterRig voiceRig(true);
        voiceRig.setPitch(40.0f, 40.0f);
        voiceRig.filter->setParam(1, static_cast<float>(c.mode));
        voiceRig.filter->setParam(2, static_cast<float>(c.slope));
        voiceRig.filter->setParam(3, static_cast<float>(note - 40.0));
        const std::vector<double> h = voiceRig.impulseResponse(64);
        const double pass = measuredDb(h, c.mode == 0 ? 20.0 : 20000.0 * 0.95);
        EXPECT_NEAR(measuredDb(h, noteHz(note)) - pass, -3.0103, 0.1) << c.mode << c.slope << " " << note;
        continue;
      }
      const std::vector<double> h = rig.impulseResponse(64);
      const double pass = c.mode == 0 ? measuredDb(h, 5.0) : 20.0 * std::log10(0.62946);
      EXPECT_NEAR(measuredDb(h, noteHz(note)) - pass, -3.0103, 0.05) << c.mode << c.slope << " " << note;
    }
  }
}

TEST(Filter, OutputGainFallsAsTheResonanceRises) {
  struct Case {
    float db, width;
    bool keyTrack;
    float cutoff;
    double gain;
  };
  const Case cases[] = {
      {0, 0, false, 60, 0.62946},
      {60, 1, false, 60, 2 / (std::pow(10.0, 68.0 / 20.0) * 0.9)},  // about 0.00088
      // Key-tracking: k = 1 / (cutoff / 12 + 1).
      {0, 0, true, 24, 0.62946 * 3},
      {12, 0.5f, true, 0, 2 / (std::pow(10.0, 28.0 / 20.0) * 0.65)},
  };
  for (const Case& c : cases) {
    FilterRig rig(c.keyTrack);
    rig.filter->setParam(3, c.cutoff);
    rig.filter->setParam(4, c.db);
    rig.filter->setParam(5, c.width);
    rig.impulseResponse(1);
    EXPECT_NEAR(rig.filter->outputGain() / c.gain, 1.0, 1e-3) << c.db << " " << c.width;
  }
}

TEST(Filter, ResonanceRaisesAPeakOfItsGainAtTheCutoff) {
  for (const float width : {0.0f, 0.5f, 1.0f}) {
    FilterRig rig;
    rig.filter->setParam(1, 0.0f);
    rig.filter->setParam(2, 1.0f);
    rig.filter->setParam(3, 69.0f);
    rig.filter->setParam(4, 12.0f);
    rig.filter->setParam(5, width);
    const std::vector<double> h = rig.impulseResponse(256);
    const double gainDb = 20.0 * std::log10(rig.filter->outputGain());
    // At the cutoff: the Butterworth's -3 dB plus the peak's +12 dB.
    EXPECT_NEAR(measuredDb(h, 440.0) - gainDb, 12.0 - 3.0103, 0.1) << width;
  }
  EXPECT_NEAR(Filter::peakQuality(0.0), 101.1, 1e-9);
  EXPECT_NEAR(Filter::peakQuality(0.5), 5.1, 0.01);
  EXPECT_NEAR(Filter::peakQuality(1.0), 1.1, 1e-9);
}

TEST(Filter, SectionCountsFollowModeAndSlope) {
  // Prototype sections (band-pass doubles them) plus the resonance section.
  const int expected[3][3] = {{2, 2, 3}, {2, 2, 3}, {3, 3, 5}};
  for (int mode = 0; mode <= 2; ++mode) {
    for (int slope = 0; slope <= 2; ++slope) {
      FilterRig rig;
      rig.filter->setParam(1, static_cast<float>(mode));
      rig.filter->setParam(2, static_cast<float>(slope));
      rig.impulseResponse(1);
      EXPECT_EQ(rig.filter->cascade(0).count, expected[mode][slope]) << mode << " " << slope;
      EXPECT_EQ(rig.filter->cascade(1).count, expected[mode][slope]);
    }
  }
}

TEST(Filter, VoiceLevelAddsThePitchAtFrameZero) {
  FilterRig rig(true);
  rig.filter->setParam(3, 12.0f);
  // Key-tracking adds the pitch handed in at any frame; at channel level the
  // cutoff is absolute whatever the pitch.
  EXPECT_DOUBLE_EQ(rig.filter->controlsAt(0, 60.0f).note, 72.0);
  EXPECT_DOUBLE_EQ(rig.filter->controlsAt(256, 60.0f).note, 72.0);
  FilterRig channelRig;
  channelRig.filter->setParam(3, 12.0f);
  EXPECT_DOUBLE_EQ(channelRig.filter->controlsAt(0, 60.0f).note, 12.0);
  // A glide within every block: the cutoff still follows frame 0 only, so the
  // low-pass is -3 dB at note 72 and not at the glide's end.
  rig.setPitch(60.0f, 72.0f);
  rig.filter->setParam(2, 1.0f);
  const std::vector<double> h = rig.impulseResponse(64);
  EXPECT_NEAR(measuredDb(h, noteHz(72.0)) - measuredDb(h, 5.0), -3.0103, 0.05);
}

TEST(Filter, FrequenciesAreClampedToOneHertzAndTheUpperLimit) {
  // A design at an out-of-range frequency equals the design at the limit.
  auto design = [](Filter& f, double hz, double octaves) {
    Filter::Controls c{};
    c.cutoffHz = hz;
    c.octaves = octaves;
    BiquadSection s[5] = {};
    std::int32_t count = 0;
    f.designInto(c, s, count);
    return std::vector<double>{s[0].b0, s[0].b1, s[0].b2, s[0].a1, s[0].a2,
                               s[1].b0, s[1].b1, s[1].b2, s[1].a1, s[1].a2};
  };
  FilterRig channelRig;
  // The upper limit is 0.45 x 44100 = 19845 Hz: everything above designs as
  // 19845 Hz does, and a hundredth of a hertz below it is a design of its own.
  EXPECT_EQ(design(*channelRig.filter, 30000.0, 0), design(*channelRig.filter, 19845.0, 0));
  EXPECT_NE(design(*channelRig.filter, 19844.99, 0), design(*channelRig.filter, 19845.0, 0));
  channelRig.filter->setParam(3, 200.0f);
  EXPECT_DOUBLE_EQ(channelRig.filter->controlsAt(0).note, 96.0);
  channelRig.filter->setParam(3, -50.0f);
  EXPECT_DOUBLE_EQ(channelRig.filter->controlsAt(0).note, 0.0);

  FilterRig voiceRig(true);
  Filter& f = *voiceRig.filter;
  f.setParam(2, 1.0f);
  EXPECT_EQ(design(f, 30000.0, 0), design(f, 19845.0, 0));
  // A ten-octave band-pass at 25 Hz reaches down to 25 / 32 Hz: held at 1 Hz.
  f.setParam(1, 2.0f);
  const double fc = 25.0;
  Filter::Controls c{};
  c.cutoffHz = fc;
  c.octaves = 10.0;
  BiquadSection s[5] = {};
  std::int32_t count = 0;
  f.designInto(c, s, count);
  // Its high-pass section sits at exactly 1 Hz: -3 dB there.
  auto sectionDb = [](const BiquadSection& q, double hz) {
    const std::complex<double> z = std::polar(1.0, -2.0 * kPi * hz / kRate);
    return 20.0 * std::log10(std::abs((q.b0 + q.b1 * z + q.b2 * z * z) / (1.0 + q.a1 * z + q.a2 * z * z)));
  };
  EXPECT_NEAR(sectionDb(s[1], 1.0), -3.0103, 0.01);
  EXPECT_NEAR(sectionDb(s[0], fc * 32.0), -3.0103, 0.01);
  // And a voice filter far above the range reaches 19845 Hz.
  f.setParam(3, 96.0f);
  EXPECT_GT(f.controlsAt(0, 100.0f).cutoffHz, 19845.0);
}

// The first output frame of an impulse into empty states: the product of the
// sections' b0 times the output gain, for the design `f` has at frame 0 of a
// block that starts from freshly computed coefficients.
double freshFirstFrame(const Filter& f) {
  const Filter::Controls c = f.controlsAt(0);
  BiquadSection s[5] = {};
  std::int32_t count = 0;
  f.designInto(c, s, count);
  double y = c.gain;
  for (int j = 0; j < count; ++j) y *= s[j].b0;
  return y;
}

TEST(Filter, ModeAndSlopeChangesAndNoteOnsStartFromEmptyStates) {
  struct Change {
    float mode, slope;  // the settings after the change
    bool noteOn;
  };
  const Change changes[] = {{1, 0, false}, {0, 2, false}, {0, 0, true}};
  for (const Change& change : changes) {
    SCOPED_TRACE(::testing::Message() << "mode " << change.mode << " slope " << change.slope << " note " << change.noteOn);
    FilterRig rig;
    rig.filter->setParam(3, 60.0f);
    rig.impulseResponse(1);
    ASSERT_NE(rig.filter->cascade(0).current[0].s1, 0.0);
    // A cutoff change on its own glides in from the old design; after the
    // restart the next block starts from the new one instead.
    rig.filter->setParam(3, 80.0f);
    if (!change.noteOn && change.mode != 0) rig.filter->setParam(1, change.mode);
    if (!change.noteOn && change.slope != 0) rig.filter->setParam(2, change.slope);
    if (change.noteOn) rig.filter->noteOn(60, 100);
    for (std::int32_t side = 0; side < 2; ++side) {
      for (const BiquadSection& s : rig.filter->cascade(side).current) {
        EXPECT_EQ(s.s1, 0.0);
        EXPECT_EQ(s.s2, 0.0);
      }
    }
    rig.source->fireAt = rig.source->blocks;
    const std::vector<double> h = rig.impulseResponse(1);
    FilterRig reference;
    reference.filter->setParam(1, change.mode);
    reference.filter->setParam(2, change.slope);
    reference.filter->setParam(3, 80.0f);
    EXPECT_NEAR(h[0] / freshFirstFrame(*reference.filter), 1.0, 1e-6);
  }
}

TEST(Filter, ACutoffChangeGlidesInWhileANoteOnStartsAfresh) {
  // With the coefficients the block starts from.
  auto firstFrame = [](Filter& f, double cutoff) {
    f.setParam(Filter::kCutoff, static_cast<float>(cutoff));
    return freshFirstFrame(f);
  };
  for (const bool noteOn : {false, true}) {
    FilterRig rig;
    rig.source->fireAt = 2;
    rig.filter->setParam(2, 2.0f);
    rig.filter->setParam(3, 60.0f);
    rig.filter->setParam(4, 6.0f);
    rig.impulseResponse(2);  // settles at cutoff 60
    rig.filter->setParam(3, 80.0f);
    rig.filter->setParam(4, 18.0f);
    if (noteOn) rig.filter->noteOn(60, 100);
    const std::vector<double> h = rig.impulseResponse(1);
    FilterRig reference;
    reference.filter->setParam(2, 2.0f);
    reference.filter->setParam(4, noteOn ? 18.0f : 6.0f);
    const double expected = firstFrame(*reference.filter, noteOn ? 80.0 : 60.0);
    EXPECT_NEAR(h[0] / expected, 1.0, 1e-6) << noteOn;
    // Either way the block ends on the new coefficients.
    const Filter::Controls end = rig.filter->controlsAt(256);
    BiquadSection s[5] = {};
    std::int32_t count = 0;
    rig.filter->designInto(end, s, count);
    for (int j = 0; j < count; ++j) {
      EXPECT_NEAR(rig.filter->cascade(0).current[j].b0, s[j].b0, 1e-9);
      EXPECT_NEAR(rig.filter->cascade(0).current[j].a1, s[j].a1, 1e-9);
    }
    // The gain ramps by float increments, which add up to a little rounding.
    EXPECT_NEAR(rig.filter->outputGain() / end.gain, 1.0, 1e-4);
  }
}

// A different signal on each side, block after block.
class StereoSource : public Device {
 public:
  explicit StereoSource(const DeviceSetup& setup) : Device(setup) {}
  void render(const BlockContext&) override {
    for (int j = 0; j < 256; ++j) {
      state = state * 1664525u + 1013904223u;
      const float v = static_cast<float>(static_cast<std::int32_t>(state)) * 4.6566e-10f;
      output(0).data[0][j] = v;
      output(0).data[1][j] = 0.3f - 0.7f * v * v;
    }
  }
  std::uint32_t state = 1;
};

TEST(Filter, EachSideIsTheCascadeThenTheGainRampFromTheLastBlocksGain) {
  // A resonance and cutoff change between blocks glides the coefficients
  // and ramps the output gain; each side must be its cascade's output scaled
  // by the plain ramp, bit for bit.
  DeviceList list{kChannelAudioLayout.capacity};
  list.setLayout(kChannelAudioLayout);
  auto* source = testing::putDevice<StereoSource>(list, 1, testing::testInfo(0, 1), false);
  Filter* filter = testing::putDevice<Filter>(list, 29, kFilterDevice, false);
  list.connect(testing::connectCommand(1, 1, 0, 29, 0));
  const BlockContext context = testing::blockContext();
  filter->setParam(Filter::kSlope, 2.0f);
  filter->setParam(Filter::kCutoff, 70.0f);
  filter->setParam(Filter::kResonance, 3.0f);
  list.renderAll(context);
  const struct {
    float cutoff, resonance;
  } changes[] = {{75.0f, 9.0f}, {75.0f, 9.0f}, {60.0f, 0.5f}};
  for (const auto& change : changes) {
    filter->setParam(Filter::kCutoff, change.cutoff);
    filter->setParam(Filter::kResonance, change.resonance);
    // The cascades as the block finds them: coefficients and states.
    BiquadCascade left, right;
    left.init();
    right.init();
    for (int j = 0; j < BiquadCascade::kMaxSections; ++j) {
      left.current[j] = filter->cascade(0).current[j];
      right.current[j] = filter->cascade(1).current[j];
    }
    left.count = right.count = filter->cascade(0).count;
    const float startGain = filter->outputGain();
    list.renderAll(context);
    const Filter::Controls end = filter->controlsAt(256);
    filter->designInto(end, left.target, left.count);
    right.copyTargetDesign(left);
    float expected[2][256];
    BiquadCascade::processPair(left, right, source->output(0).data[0], expected[0], source->output(0).data[1],
                               expected[1], 256);
    for (int side = 0; side < 2; ++side) {
      float g = startGain;
      const float slope = (end.gain - g) / 256.0f;
      for (int j = 0; j < 256; ++j) {
        expected[side][j] = expected[side][j] * g;
        g = g + slope;
      }
      for (int j = 0; j < 256; ++j) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(filter->output(0).data[side][j]),
                  std::bit_cast<std::uint32_t>(expected[side][j]))
            << "side " << side << " frame " << j;
      }
      EXPECT_EQ(filter->outputGain(), g);
    }
  }
}

TEST(Filter, WithoutAnInputItIsSilentAndNotSounding) {
  DeviceList list{kVoiceAudioLayout.capacity};
  list.setLayout(kVoiceAudioLayout);
  Filter* filter = testing::putDevice<Filter>(list, 32, kFilterDevice, false);
  filter->output(0).data[0][5] = 1.0f;
  list.refreshReachability();
  list.renderAll(testing::blockContext());
  EXPECT_EQ(filter->output(0).data[0][5], 0.0f);
  EXPECT_FALSE(list.isSounding());
}

TEST(BiquadCascade, CoefficientsGlideFromCurrentToTargetAcrossTheSegment) {
  BiquadCascade cascade{};
  cascade.init();
  cascade.count = 1;
  // A pure gain moving from 1 to 3 over 4 frames: frame i uses 1 + i / 2.
  cascade.current[0] = BiquadSection{1, 0, 0, 1, 0, 0, 0, 0};
  cascade.target[0] = BiquadSection{3, 0, 0, 1, 0, 0, 0, 0};
  float x[4] = {1, 1, 1, 1}, y[4] = {};
  cascade.process(x, y, 4);
  EXPECT_FLOAT_EQ(y[0], 1.0f);
  EXPECT_FLOAT_EQ(y[1], 1.5f);
  EXPECT_FLOAT_EQ(y[3], 2.5f);
  EXPECT_DOUBLE_EQ(cascade.current[0].b0, 3.0);
  // Two sections in place: a one-frame delay, then a gain of 2.
  cascade.count = 2;
  cascade.current[0] = cascade.target[0] = BiquadSection{0, 1, 0, 1, 0, 0, 0, 0};
  cascade.current[1] = cascade.target[1] = BiquadSection{2, 0, 0, 1, 0, 0, 0, 0};
  float z[4] = {1, 2, 3, 4};
  cascade.process(z, z, 4);
  EXPECT_EQ(z[0], 0.0f);
  EXPECT_EQ(z[1], 2.0f);
  EXPECT_EQ(z[3], 6.0f);
}

}  // namespace
}  // namespace vellamorn
