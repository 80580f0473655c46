#include "devices/spectral_oscillator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

#include "dsp/pad_spreader.h"
#include "dsp/stage_chain.h"
#include "dsp/wave_table_set.h"
#include "engine/channel.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"
#include "engine/param_address.h"
#include "engine/voice.h"
#include "engine/voice_shared.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

using testing::connectCommand;
using testing::createCommand;

constexpr double kRate = 44100.0;
constexpr double kPi = 3.141592653589793;
constexpr int kOutputSlot = 32;

double noteHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }
double hzToNote(double hz) { return 69.0 + 12.0 * std::log2(hz / 440.0); }

// The frequency in [lo, hi] where a Hann-windowed DFT of `x` peaks: a grid
// search, then a golden-section refinement.
double peakFrequency(const std::vector<float>& x, double lo, double hi) {
  const int n = static_cast<int>(x.size());
  std::vector<double> windowed(n);
  for (int j = 0; j < n; ++j) windowed[j] = x[j] * (0.5 - 0.5 * std::cos(2.0 * kPi * j / (n - 1)));
  auto power = [&](double f) {
    const std::complex<double> rotation = std::polar(1.0, -2.0 * kPi * f / kRate);
    std::complex<double> w = 1.0;
    std::complex<double> sum = 0.0;
    for (int j = 0; j < n; ++j) {
      sum += windowed[j] * w;
      w *= rotation;
    }
    return std::norm(sum);
  };
  constexpr int kGrid = 120;
  double best = lo;
  double bestPower = -1.0;
  for (int g = 0; g <= kGrid; ++g) {
    const double f = lo + (hi - lo) * g / kGrid;
    const double p = power(f);
    if (p > bestPower) {
      bestPower = p;
      best = f;
    }
  }
  double a = best - (hi - lo) / kGrid;
  double b = best + (hi - lo) / kGrid;
  const double ratio = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int i = 0; i < 50; ++i) {
    const double c = b - ratio * (b - a);
    const double d = a + ratio * (b - a);
    if (power(c) > power(d)) {
      b = d;
    } else {
      a = c;
    }
  }
  return 0.5 * (a + b);
}

struct Stereo {
  std::vector<float> left, right;
};

// How an instance plays; every field is sent on each use, as the channel
// would send it to all voices.
struct Mode {
  int pad = 0;
  int padStereo = 0;
  int unison = 0;
  float r = 0.0f;
  float s = 0.0f;
  float transpose = 0.0f;
  float fine = 0.0f;
};

void configure(SpectralOscillator& osc, const Mode& m) {
  osc.setParam(1, m.transpose);
  osc.setParam(2, m.fine);
  osc.setParam(3, static_cast<float>(m.unison));
  osc.setParam(4, m.r);
  osc.setParam(5, m.s);
  osc.setParam(6, static_cast<float>(m.pad));
  osc.setParam(7, static_cast<float>(m.padStereo));
}

// The pitch that the instance in `voice` is handed, in place of the voice's
// own: one point per block and its end, as float note numbers.
SampleBuffer& heldPitch(const Voice& voice) {
  static std::map<const Voice*, SampleBuffer> pitches;
  auto [entry, added] = pitches.try_emplace(&voice);
  if (added) {
    entry->second.init(1, SampleBuffer::kBlockFrames);
    entry->second.setControlStep(256.0f);
  }
  return entry->second;
}

// An instance and the voice it plays in.
struct Instance {
  SpectralOscillator& osc;
  Voice& voice;
  const Channel& channel;

  void holdPitch(float start, float end) const {
    heldPitch(voice).data[0][0] = start;
    heldPitch(voice).endValue = end;
  }
  // One block, rendered as the voice renders it, at the held pitch.
  void render() const {
    BlockContext context = channel.blockContext();
    context.pitch = &heldPitch(voice);
    osc.render(context);
  }
};

// An instance of the oscillator in the output slot of every voice, the first
// voice's built first so that it publishes the tables the others read from
// `shared`, as a voice-level create does.
std::vector<SpectralOscillator*> putInEveryVoice(Channel& channel, VoiceShared& shared) {
  std::vector<SpectralOscillator*> oscs;
  for (int v = 0; v < Channel::kVoiceCount; ++v) {
    Voice& voice = channel.voice(v);
    auto* osc = new SpectralOscillator(
        testing::setupFor(kSpectralOscillatorDevice, kOutputSlot, true, v == 0, &shared));
    voice.audioDevices().place(kOutputSlot, osc);
    osc->setSampleRate(44100.0f);
    voice.audioDevices().refreshReachability();
    oscs.push_back(osc);
  }
  return oscs;
}

void renderInto(const Instance& in, Stereo& out, int blocks) {
  const SampleBuffer& output = in.osc.output(0);
  for (int b = 0; b < blocks; ++b) {
    in.render();
    out.left.insert(out.left.end(), output.data[0], output.data[0] + 256);
    out.right.insert(out.right.end(), output.data[1], output.data[1] + 256);
  }
}

// A fresh note on the instance. A note-on leaves the half-band filter's
// memory alone: tests that compare samples exactly play instances that have
// not played before.
Stereo play(const Instance& in, const Mode& mode, float note, int blocks) {
  configure(in.osc, mode);
  in.holdPitch(note, note);
  in.osc.noteOn(static_cast<int>(note), 127);
  Stereo out;
  renderInto(in, out, blocks);
  return out;
}

// Table settings of the shared instrument: one sine harmonic; its pad
// spreads it by a Gaussian about two bins wide (of 1024 per harmonic) with
// no detuning, so pads too have a clear pitch.
void sendSineTables(SpectralOscillator& osc) {
  osc.setParam(14, 4.0f);  // stage 0: single harmonic
  osc.setParam(15, 0.0f);  //   at bin 0
  osc.setParam(16, 0.0f);  //   0 dB
  osc.setParam(8, static_cast<float>(PadSpreader::kGaussian));
  osc.setParam(9, 0.002f);
  osc.setParam(10, 0.0f);
  osc.setParam(11, 0.0f);
  osc.setParam(12, 0.0f);
  osc.setParam(13, 3.0f);
}

// One channel with the oscillator in the output slot of every voice, its
// normal and pad tables built once for all the tests that only play them.
class SpectralOscillatorTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    channel = testing::makeChannel();
    oscs = putInEveryVoice(*channel, shared);
    for (SpectralOscillator* osc : oscs) {
      sendSineTables(*osc);
      osc->setParam(6, 1.0f);  // pad mode, so that the build makes both sets
    }
    for (std::int32_t i = 0; i < Channel::kVoiceCount; ++i) channel->voice(i).prepare();
  }
  static void TearDownTestSuite() {
    channel.reset();
    shared.clear();
  }

  // An instance other than the owner, which tests may play freely.
  static Instance player(int voice = 1) { return Instance{*oscs[voice], channel->voice(voice), *channel}; }

  static testing::ChannelPtr channel;
  static VoiceShared shared;
  static std::vector<SpectralOscillator*> oscs;
};

testing::ChannelPtr SpectralOscillatorTest::channel;
VoiceShared SpectralOscillatorTest::shared;
std::vector<SpectralOscillator*> SpectralOscillatorTest::oscs;

TEST_F(SpectralOscillatorTest, TheFirstVoiceOwnsTheTablesAndEveryVoiceSharesThem) {
  SpectralOscillator& owner = *oscs[0];
  EXPECT_TRUE(owner.ownsTables());
  // The owner published them where the other voices found them.
  const SharedWaveTables* published = shared.find<SharedWaveTables>(kOutputSlot);
  ASSERT_NE(published, nullptr);
  EXPECT_EQ(owner.sharedTables(), published);
  EXPECT_EQ(published->tables.levelCount, 11);
  EXPECT_EQ(published->padTables.levelCount, 21);
  EXPECT_EQ(published->padTables.levels[0]->length, 1048576);
  for (int v = 1; v < Channel::kVoiceCount; ++v) {
    EXPECT_FALSE(oscs[v]->ownsTables());
    EXPECT_EQ(oscs[v]->sharedTables(), published);
  }
  // Level 3 of the sine's tables: one cosine cycle of 128 samples at full
  // scale; the pad's level 3: 1024 cycles in 131072 samples.
  const WaveTable& level3 = *published->tables.levels[3];
  for (int i = 0; i < 128; ++i) ASSERT_NEAR(level3.samples[i], std::cos(2.0 * kPi * i / 128.0), 1e-6) << i;
  EXPECT_EQ(published->padTables.levels[3]->length, 131072);
}

TEST_F(SpectralOscillatorTest, ThePitchHeardIsTheNotePlayed) {
  struct Case {
    Mode mode;
    float note;
    double expectedNote;
    double toleranceCents;
  };
  Mode transposed;
  transposed.transpose = 11.6f;  // rounds to 12
  transposed.fine = 0.25f;
  Mode pad;
  pad.pad = 1;
  Mode padTransposed = pad;
  padTransposed.transpose = -7.0f;
  const Case cases[] = {
      {Mode{}, 28, 28, 0.5},  {Mode{}, 45, 45, 0.2},   {Mode{}, 69, 69, 0.2},
      {Mode{}, 81.5f, 81.5, 0.2}, {Mode{}, 100, 100, 0.2}, {transposed, 57, 69.25, 0.2},
      // A pad's partials spread about 3.4 cents (2 of 1024 bins) around the
      // note with random phases, which moves the measured peak a little.
      {pad, 40, 40, 8.0},     {pad, 69, 69, 8.0},      {pad, 90, 90, 8.0},
      {padTransposed, 76, 69, 8.0},
  };
  for (const Case& c : cases) {
    const Stereo out = play(player(), c.mode, c.note, 40);
    const std::vector<float> tail(out.left.begin() + 1024, out.left.end());
    const double expected = noteHz(c.expectedNote);
    const double measured = peakFrequency(tail, expected * 0.95, expected * 1.05);
    EXPECT_NEAR(1200.0 * std::log2(measured / expected), 0.0, c.toleranceCents)
        << "note " << c.note << (c.mode.pad ? " (pad)" : "") << ": measured " << measured << " Hz";
  }
}

// Each block reads the octave level whose cycle length just keeps the
// highest harmonic below the Nyquist limit at the pitch the block starts
// with: level floor(log2(f / (44100 / 1024))), within 0 .. 10.
TEST_F(SpectralOscillatorTest, TheLevelFollowsThePitchAtTheBlockStart) {
  struct Case {
    double hz;
    int unison;
    float r;
    int level0, level1;  // of oscillators 0 and 1
  };
  const Case cases[] = {
      {440.0, 0, 0.0f, 3, -1},   {86.0, 0, 0.0f, 0, -1},   {86.2, 0, 0.0f, 1, -1},
      {20.0, 0, 0.0f, 0, -1},    {44000.0, 0, 0.0f, 9, -1}, {50000.0, 0, 0.0f, 10, -1},
      {44.0, 0, 0.0f, 0, -1},    {440.0, 1, 1.0f, 2, 4},   {1000.0, 3, 0.5f, 4, 5},
  };
  for (const Case& c : cases) {
    for (int pad : {0, 1}) {
      if (pad && c.unison != 0) continue;  // pad mode plays one oscillator at the note
      Mode mode;
      mode.pad = pad;
      mode.unison = c.unison;
      mode.r = c.r;
      const Instance in = player(2);
      const SpectralOscillator& osc = in.osc;
      play(in, mode, static_cast<float>(hzToNote(c.hz)), 1);
      const double base = pad ? 1048576.0 : 1024.0;
      EXPECT_EQ(osc.readTableLength(0), base / (1 << c.level0)) << c.hz << " Hz, pad " << pad;
      if (c.level1 >= 0) {
        EXPECT_EQ(osc.readTableLength(1), base / (1 << c.level1)) << c.hz << " Hz";
      }
    }
  }
}

TEST_F(SpectralOscillatorTest, UnisonModeTwoWithoutDetuneIsFourInPhaseCopies) {
  Mode single;
  Mode four;
  four.unison = 2;
  const Stereo a = play(player(3), single, 64.0f, 4);
  const Stereo b = play(player(4), four, 64.0f, 4);
  double peak = 0.0;
  for (std::size_t j = 0; j < a.left.size(); ++j) {
    ASSERT_NEAR(b.left[j], 4.0f * a.left[j], 2e-6) << j;
    peak = std::max(peak, std::fabs(static_cast<double>(a.left[j])));
  }
  EXPECT_GT(peak, 0.9);
}

// Which channels carry which oscillators: mono modes copy the left channel,
// stereo modes put the lower detuned copies left and the upper ones right.
TEST_F(SpectralOscillatorTest, StereoModesPutDifferentSignalsLeftAndRight) {
  struct Case {
    const char* name;
    Mode mode;
    bool same;
    double leftNote, rightNote;  // the pitch heard on each side; 0 = not measured
  };
  // A pad's band of partials (about 3.4 cents wide) blurs its peak a little.
  const double padTolerance = 0.08;
  const double tolerance = 0.01;
  const float semitone = 1.0f / 12.0f;
  const Case cases[] = {
      {"mode 0", Mode{0, 0, 0}, true, 60, 0},
      {"mode 1", Mode{0, 0, 1, 0.01f}, true, 0, 0},
      {"mode 2", Mode{0, 0, 2, 0.01f, 0.02f}, true, 0, 0},
      {"mode 3", Mode{0, 0, 3, semitone}, false, 59, 61},
      {"mode 4", Mode{0, 0, 4, 0.0f, 2 * semitone}, false, 58, 62},
      {"pad, mono", Mode{1, 0, 3, semitone}, true, 60, 0},
      {"pad, stereo", Mode{1, 1, 0}, false, 60, 60},
  };
  // Each case on a voice of its own, so that no case starts from the filter
  // memory another left behind: the mono cases' two sides must match exactly.
  int voice = 11;
  for (const Case& c : cases) {
    const Stereo out = play(player(voice++), c.mode, 60.0f, 40);
    bool same = out.left == out.right;
    EXPECT_EQ(same, c.same) << c.name;
    for (auto [signal, note] : {std::pair{&out.left, c.leftNote}, std::pair{&out.right, c.rightNote}}) {
      if (note == 0) continue;
      const std::vector<float> tail(signal->begin() + 1024, signal->end());
      const double hz = noteHz(note);
      EXPECT_NEAR(hzToNote(peakFrequency(tail, hz * 0.97, hz * 1.03)), note, c.mode.pad ? padTolerance : tolerance)
          << c.name;
    }
  }
  // Outside modes 0-4 nothing plays.
  const Stereo silent = play(player(voice), Mode{0, 0, 5}, 60.0f, 2);
  for (std::size_t j = 0; j < silent.left.size(); ++j) {
    ASSERT_EQ(silent.left[j], 0.0f);
    ASSERT_EQ(silent.right[j], 0.0f);
  }
}

// A pad note starts at a random cycle fraction u from the instance's own
// generator (never reset), the right channel half a table later.
TEST_F(SpectralOscillatorTest, PadNotesStartAtRandomPointsHalfATableApart) {
  const Instance in = player(6);
  SpectralOscillator& osc = in.osc;
  Mode pad{1, 1};
  configure(osc, pad);
  // The first note's start already pins the generator's start to kPhaseSeed.
  std::uint32_t state = SpectralOscillator::kPhaseSeed;
  for (int note = 0; note < 3; ++note) {
    osc.noteOn(69, 100);
    state = state * 1234567u + 890123u;
    const std::uint32_t bits = (state & 0x7FFFFFu) | 0x40000000u;
    float v;
    std::memcpy(&v, &bits, sizeof v);
    const double u = (v - 3.0f) * 0.5f + 0.5f;
    EXPECT_EQ(osc.readPosition(0), u);
    EXPECT_EQ(osc.readPosition(1), std::fmod(u + 0.5, 1.0));
    EXPECT_EQ(osc.readTableLength(0), 1.0);
    // After one block at 440 Hz (level 3, 131072 samples) each phase has
    // moved from its fraction of the table by 512 steps of the increment.
    in.holdPitch(69.0f, 69.0f);
    in.render();
    const double length = 131072.0;
    const double advance = 512.0 * static_cast<float>(length * (440.0 / kRate) * 0.5 / 1024.0);
    EXPECT_NEAR(osc.readPosition(0), std::fmod(u * length + advance, length), 1e-6);
    EXPECT_NEAR(osc.readPosition(1), std::fmod(std::fmod(u + 0.5, 1.0) * length + advance, length), 1e-6);
  }
}

// A glide across a level boundary keeps the position within the cycle:
// the phase, as a fraction of its table, moves on by exactly the cycles
// played.
TEST_F(SpectralOscillatorTest, ThePhaseCarriesAcrossALevelChange) {
  const Instance in = player(7);
  const SpectralOscillator& osc = in.osc;
  const float below = static_cast<float>(hzToNote(170.0));  // level 1
  const float above = static_cast<float>(hzToNote(175.0));  // level 2
  play(in, Mode{}, below, 3);
  EXPECT_EQ(osc.readTableLength(0), 512.0);
  const double before = osc.readPosition(0) / osc.readTableLength(0);
  in.holdPitch(above, above);
  in.render();
  EXPECT_EQ(osc.readTableLength(0), 256.0);
  const double cycles = 512.0 * static_cast<float>(256.0 * (noteHz(above) / kRate) * 0.5) / 256.0;
  EXPECT_NEAR(std::fmod(osc.readPosition(0) / 256.0 - before - cycles + 2.0, 1.0), 0.0, 1e-5);
}

// With a modulator of four points per block, the increment ramps within
// each of the four segments to the frequency at the segment's end.
TEST_F(SpectralOscillatorTest, TheIncrementRampsPerControlSegment) {
  const Instance in = player(8);
  SpectralOscillator& osc = in.osc;
  Voice& voice = in.voice;
  auto* lfo =
      testing::putDevice<testing::TestModulator>(voice.modulators(), 20, testing::TestModulator::info(), true, 4);
  lfo->values[0] = 0.0f;
  lfo->values[1] = 3.0f;
  lfo->values[2] = 1.0f;
  lfo->values[3] = 5.0f;
  lfo->endValue = -2.0f;
  lfo->publish();
  RouteCommand route{};
  route.op = RouteCommand::Add;
  route.target = kOutputSlot * 1000 + 1;
  route.source = ParamAddress::parameter(kModulatorScope, 20, 0);
  route.amount = 1.0f;
  applyRouteToGroup(osc.group(0), route, voice.modulators());
  ASSERT_EQ(deviceResolution(osc).points, 4);

  play(in, Mode{}, 69.0f, 0);
  in.render();
  // Segment k ramps from the increment at its start to that at frame
  // 64 (k + 1), over 128 double-rate samples.
  const double length = 128.0;
  const float points[5] = {0.0f, 3.0f, 1.0f, 5.0f, -2.0f};
  double advance = 0.0;
  for (int k = 0; k < 4; ++k) {
    const double from = length * noteHz(69.0 + points[k]) / kRate * 0.5;
    const double to = length * noteHz(69.0 + points[k + 1]) / kRate * 0.5;
    advance += 128.0 * from + (to - from) / 128.0 * (127.0 * 128.0 / 2.0);
  }
  EXPECT_NEAR(osc.readPosition(0), std::fmod(advance, length), 2e-3);
  applyRouteToGroup(osc.group(0), RouteCommand{RouteCommand::Remove, route.target, route.source, 0, 0.0f},
                    voice.modulators());
}

// Above about 88 kHz the top level's one-sample cycle would advance by
// more than a sample per step: the step stops at one cycle and the position
// stays inside the table, however far above the pitch is.
TEST_F(SpectralOscillatorTest, PitchesAboveTheTopLevelStayInsideTheTable) {
  for (int pad : {0, 1}) {
    for (double hz : {100000.0, 400000.0, 1e30}) {
      const Instance in = player(10);
      const SpectralOscillator& osc = in.osc;
      Mode mode;
      mode.pad = pad;
      mode.unison = 3;
      mode.r = 1.0f;
      play(in, mode, static_cast<float>(hzToNote(hz)), 4);
      for (int k = 0; k < 2; ++k) {
        EXPECT_GE(osc.readPosition(k), 0.0) << hz << " Hz, oscillator " << k;
        EXPECT_LE(osc.readPosition(k), osc.readTableLength(k)) << hz << " Hz, oscillator " << k;
      }
    }
  }
}

TEST_F(SpectralOscillatorTest, AnUnreachableInstanceLeavesItsOutputAndPhaseAlone) {
  const Instance in = player(9);
  SpectralOscillator& osc = in.osc;
  play(in, Mode{}, 69.0f, 2);
  const double phase = osc.readPosition(0);
  std::vector<float> before(osc.output(0).data[0], osc.output(0).data[0] + 256);
  osc.clearReachable();
  in.render();
  osc.markReachable();
  EXPECT_EQ(osc.readPosition(0), phase);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), osc.output(0).data[0]));
}

// Table settings are kept by the first voice's instance only, and a change
// takes effect when that instance next renders; until then every voice
// plays the previous tables. (A test of the fixture, whose pad tables the
// owner's last build must reproduce.)
TEST_F(SpectralOscillatorTest, OnlyTheFirstVoiceKeepsAndBuildsTableSettings) {
  testing::ChannelPtr ownChannel = testing::makeChannel();
  VoiceShared ownShared;
  const std::vector<SpectralOscillator*> own = putInEveryVoice(*ownChannel, ownShared);
  auto instance = [&](int v) { return Instance{*own[v], ownChannel->voice(v), *ownChannel}; };
  for (SpectralOscillator* osc : own) sendSineTables(*osc);
  for (std::int32_t i = 0; i < Channel::kVoiceCount; ++i) ownChannel->voice(i).prepare();
  const SharedWaveTables& tables = *ownShared.find<SharedWaveTables>(kOutputSlot);
  const WaveTable& top = *tables.tables.levels[0];
  const std::vector<float> sine(top.samples, top.samples + top.length);

  // Another voice's instance takes every table setting and builds nothing.
  SpectralOscillator& other = *own[4];
  for (int index = 8; index <= 33; ++index) other.setParam(index, 1.0f);
  play(instance(4), Mode{}, 60.0f, 1);
  EXPECT_TRUE(std::equal(sine.begin(), sine.end(), top.samples));

  for (SpectralOscillator* osc : own) osc->setParam(14, 1.0f);  // a harmonic series instead
  play(instance(4), Mode{}, 60.0f, 1);
  EXPECT_TRUE(std::equal(sine.begin(), sine.end(), top.samples));
  play(instance(0), Mode{}, 60.0f, 1);
  EXPECT_FALSE(std::equal(sine.begin(), sine.end(), top.samples));
  // In normal mode the pad tables are never built: still all zero.
  const WaveTable& padTop = *tables.padTables.levels[0];
  EXPECT_TRUE(std::all_of(padTop.samples, padTop.samples + padTop.length, [](float x) { return x == 0.0f; }));

  // Back to the single harmonic, now in pad mode: the owner builds from the
  // settings it was sent itself, none of the other voice's, so both sets
  // come out as the fixture's, which were built from the same settings.
  for (SpectralOscillator* osc : own) osc->setParam(14, 4.0f);
  Mode pad;
  pad.pad = 1;
  play(instance(0), pad, 60.0f, 1);
  EXPECT_TRUE(std::equal(sine.begin(), sine.end(), top.samples));
  const SharedWaveTables& reference = *shared.find<SharedWaveTables>(kOutputSlot);
  for (const int level : {0, 3, 10, 20}) {
    const WaveTable& built = *tables.padTables.levels[level];
    const WaveTable& expected = *reference.padTables.levels[level];
    ASSERT_EQ(built.length, expected.length);
    EXPECT_TRUE(std::equal(built.samples, built.samples + built.length, expected.samples)) << "pad level " << level;
  }
}

// The instrument built the way a patch builds it, through the channel's
// command queue: a normal voice and a pad-mode voice, each at its note.
TEST(SpectralOscillatorChannel, NormalAndPadVoicesPlayTheirNotesThroughAChannel) {
  struct Case {
    bool pad;
    int note;
  };
  for (const Case& c : {Case{false, 57}, Case{true, 64}}) {
    testing::ChannelPtr channel = testing::makeChannel();
    channel->pushDevice(createCommand(kVoiceAudioScope, 16, 0));
    channel->pushDevice(createCommand(kVoiceAudioScope, 3, 32));
    channel->pushDevice(connectCommand(kVoiceAudioScope, 0, 0, 32, 0));
    channel->pushDevice(createCommand(kChannelAudioScope, 4, 0));
    channel->pushDevice(createCommand(kChannelAudioScope, 5, 29));
    channel->pushDevice(connectCommand(kChannelAudioScope, 0, 0, 29, 0));
    auto param = [&](int scope, int slot, int index, float value) {
      channel->pushSetParam(ParamAddress::parameter(scope, slot, index), value);
    };
    param(kVoiceAudioScope, 32, 1, 0.0f);
    param(kChannelAudioScope, 29, 1, 0.0f);
    param(kVoiceAudioScope, 0, 6, c.pad ? 1.0f : 0.0f);
    // Undetuned single-bin partials: the pad's harmonics sit exactly on
    // the note's.
    param(kVoiceAudioScope, 0, 8, static_cast<float>(PadSpreader::kSingleBin));
    param(kVoiceAudioScope, 0, 14, 1.0f);    // stage 0: harmonic series
    param(kVoiceAudioScope, 0, 18, 5.0f);    // stage 1: keep every 2nd
    param(kVoiceAudioScope, 0, 20, 2.0f);
    channel->executeCommands();
    channel->finishPatch();
    channel->pushNoteOn(c.note, 127);
    SampleBuffer mix;
    mix.init(2, 256);
    std::vector<float> left;
    for (int b = 0; b < 40; ++b) {
      mix.clear();
      channel->render(mix);
      if (b >= 4) left.insert(left.end(), mix.data[0], mix.data[0] + 256);
    }
    double rms = 0.0;
    for (float x : left) rms += x * x;
    EXPECT_GT(std::sqrt(rms / left.size()), 0.1) << c.note;
    // The square wave's fundamental, not a harmonic, is the strongest line
    // within two octaves around it.
    const double hz = noteHz(c.note);
    EXPECT_NEAR(hzToNote(peakFrequency(left, hz * 0.5, hz * 2.0)), c.note, 0.005) << (c.pad ? "pad" : "normal");
  }
}

}  // namespace
}  // namespace vellamorn
