// A whole instrument built the way the patch decoder builds one: oscillator
// -> filter -> amplitude envelope -> the voice's gain stage, the voice bus and
// the channel's gain stage, all from commands, then played note by note.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/channel.h"
#include "engine/param_address.h"
#include "engine/voice.h"
#include "modulators/lfo.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

using testing::connectCommand;
using testing::createCommand;

constexpr double kRate = 44100.0;

double noteHz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

struct Instrument {
  testing::ChannelPtr channel = testing::makeChannel();
  SampleBuffer mix;

  Instrument() {
    mix.init(2, 256);
    Channel& c = *channel;
    c.pushDevice(createCommand(kVoiceAudioScope, 0, 0));   // oscillator
    c.pushDevice(createCommand(kVoiceAudioScope, 1, 1));   // filter
    c.pushDevice(createCommand(kVoiceAudioScope, 2, 2));   // amplitude envelope
    c.pushDevice(createCommand(kVoiceAudioScope, 5, 32));  // the voice's output
    c.pushDevice(createCommand(kChannelAudioScope, 4, 0));   // voice bus
    c.pushDevice(createCommand(kChannelAudioScope, 5, 29));  // the channel's output
    c.pushDevice(connectCommand(kVoiceAudioScope, 0, 0, 1, 0));
    c.pushDevice(connectCommand(kVoiceAudioScope, 1, 0, 2, 0));
    c.pushDevice(connectCommand(kVoiceAudioScope, 2, 0, 32, 0));
    c.pushDevice(connectCommand(kChannelAudioScope, 0, 0, 29, 0));
    auto voiceParam = [&](int slot, int index, float value) {
      c.pushSetParam(ParamAddress::parameter(kVoiceAudioScope, slot, index), value);
    };
    voiceParam(0, 1, 0.0f);    // sawtooth
    voiceParam(1, 1, 0.0f);    // low-pass
    voiceParam(1, 2, 1.0f);    // second order
    voiceParam(1, 3, 48.0f);   // four octaves above the note
    voiceParam(2, 2, 0.0f);    // default shapes
    voiceParam(2, 5, 0.005f);  // attack, s
    voiceParam(2, 6, 0.1f);    // decay, s
    voiceParam(2, 7, -6.0f);   // sustain, dB
    voiceParam(2, 8, 0.1f);    // release, s
    c.executeCommands();
    c.finishPatch();
  }
  // `blocks` blocks of the mix's left channel.
  std::vector<float> render(int blocks) {
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b) {
      mix.clear();
      channel->render(mix);
      // The song position moves on as the host moves it.
      channel->advanceBeat(static_cast<float>(256.0 / kRate));
      out.insert(out.end(), mix.data[0], mix.data[0] + 256);
    }
    return out;
  }
  int busyVoices() const {
    int n = 0;
    for (int i = 0; i < Channel::kVoiceCount; ++i) n += channel->voice(i).isBusy() ? 1 : 0;
    return n;
  }
};

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t n = from; n < to; ++n) sum += static_cast<double>(x[n]) * x[n];
  return std::sqrt(sum / static_cast<double>(to - from));
}

// Frequency by upward zero crossings between two frames.
double pitchHz(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double first = -1, last = -1;
  int count = 0;
  for (std::size_t n = from + 1; n < to; ++n) {
    if (x[n - 1] < 0.0f && x[n] >= 0.0f) {
      const double t = static_cast<double>(n - 1) + x[n - 1] / (x[n - 1] - x[n]);
      if (first < 0) first = t;
      last = t;
      ++count;
    }
  }
  return (count - 1) * kRate / (last - first);
}

TEST(InstrumentVoice, PlaysNotesAtTheirPitchAndLevelAndReleasesThem) {
  for (const int note : {45, 57, 69}) {
    Instrument inst;
    inst.channel->pushNoteOn(note, 127);
    const std::vector<float> held = inst.render(100);  // 0.58 s, well into the sustain
    EXPECT_NEAR(pitchHz(held, 15000, 25600) / noteHz(note), 1.0, 5e-4) << note;
    // A sawtooth (rms 1/sqrt 3) through the filter's output gain (k = 1/5 for
    // a cutoff 48 semitones up: 3.147) at the -6 dB sustain; the harmonics
    // above the cutoff take away a little.
    const double expected = (1.0 / std::sqrt(3.0)) * 2.0 / (std::pow(10.0, 18.0 / 20.0) * 0.2 * 0.4) *
                            std::pow(10.0, -6.0 / 20.0);
    const double levelDb = 20.0 * std::log10(rms(held, 15000, 25600) / expected);
    EXPECT_NEAR(levelDb, -0.3, 0.4) << note;
    EXPECT_EQ(inst.busyVoices(), 1);

    inst.channel->pushNoteOff(note);
    const std::vector<float> tail = inst.render(40);
    // 1250 samples into the 0.1 s release (shape 0.7) the level has fallen
    // along its course...
    const double course = 1.0 - (1.0 - std::pow(0.3, 1250.0 / 4410.0)) / 0.7;
    EXPECT_NEAR(rms(tail, 1000, 1500) / rms(held, 15000, 25600), course, 0.1) << note;
    // ...and after it the voice is free and the mix silent.
    EXPECT_EQ(inst.busyVoices(), 0) << note;
    EXPECT_LT(rms(tail, 6000, 10240), 1e-4);
  }
}

TEST(InstrumentVoice, ChordsTakeSeparateVoicesThatAreReusedAfterTheirRelease) {
  Instrument inst;
  inst.channel->pushNoteOn(57, 127);
  inst.channel->pushNoteOn(64, 127);
  inst.render(20);
  EXPECT_TRUE(inst.channel->voice(0).isBusy());
  EXPECT_TRUE(inst.channel->voice(1).isBusy());
  EXPECT_EQ(inst.channel->voice(0).note(), 57);
  EXPECT_EQ(inst.channel->voice(1).note(), 64);
  inst.channel->pushNoteOff(57);
  inst.channel->pushNoteOff(64);
  inst.render(40);
  EXPECT_EQ(inst.busyVoices(), 0);
  // The next note takes the lowest free voice again, at its own pitch.
  inst.channel->pushNoteOn(69, 127);
  const std::vector<float> next = inst.render(100);
  EXPECT_EQ(inst.channel->voice(0).note(), 69);
  EXPECT_EQ(inst.busyVoices(), 1);
  EXPECT_NEAR(pitchHz(next, 15000, 25600) / 440.0, 1.0, 5e-4);
}

TEST(InstrumentVoice, VelocitySetsTheLevelAndAQuietSustainFreesAHeldVoice) {
  Instrument loud, soft;
  loud.channel->pushNoteOn(60, 127);
  soft.channel->pushNoteOn(60, 64);
  const std::vector<float> a = loud.render(60);
  const std::vector<float> b = soft.render(60);
  // Velocity 64: (64 x 40 / 127) - 40 dB, about -19.8 dB.
  EXPECT_NEAR(20.0 * std::log10(rms(b, 10000, 15000) / rms(a, 10000, 15000)), 64.0 * 40.0 / 127.0 - 40.0, 0.05);

  Instrument fading;
  fading.channel->pushSetParam(ParamAddress::parameter(kVoiceAudioScope, 2, 7), -100.0f);
  fading.channel->pushNoteOn(60, 127);
  fading.render(30);  // attack and decay end after about 0.105 s (18 blocks)
  EXPECT_EQ(fading.busyVoices(), 0);
  EXPECT_TRUE(fading.channel->voice(0).isHeld());
}

TEST(InstrumentVoice, AChannelLfoSweepsTheVoicesFilter) {
  Instrument inst;
  Channel& c = *inst.channel;
  c.setTempo(427.0f);
  c.pushDevice(createCommand(kModulatorScope, 0, 3));
  c.pushSetParam(ParamAddress::parameter(kModulatorScope, 3, 3), 2.0f);  // 2 Hz
  c.pushSetParam(ParamAddress::parameter(kModulatorScope, 3, 4), 1.0f);
  // Filter cutoff (its first modulation input) from 24 semitones down: at the
  // LFO's trough the filter lets through the fundamental and little else.
  c.pushRoute(testing::addRoute(ParamAddress::modInput(kVoiceAudioScope, 1, 1),
                                ParamAddress::parameter(kModulatorScope, 3, 0), 36.0f));
  c.pushSetParam(ParamAddress::parameter(kVoiceAudioScope, 1, 3), 0.0f);
  // The LFO and its route belong to the patch: built before the first
  // render, since a render drops the commands that build.
  c.executeCommands();
  c.finishPatch();
  c.pushNoteOn(45, 127);
  const std::vector<float> out = inst.render(100);
  ASSERT_NE(dynamic_cast<Lfo*>(c.modulators().at(3)), nullptr);
  // 2 Hz from a song position of 0: trough at blocks 0 and 86, peak at block
  // 43. Brightness as the power of the frame-to-frame steps over the power
  // of the signal: each harmonic k weighs in with k^2.
  auto brightness = [&](std::size_t from) {
    double steps = 0, level = 0;
    for (std::size_t n = from + 1; n < from + 1024; ++n) {
      steps += (out[n] - out[n - 1]) * (out[n] - out[n - 1]);
      level += out[n] * out[n];
    }
    return steps / level;
  };
  EXPECT_GT(brightness(41 * 256), 3.0 * brightness(84 * 256));
}

}  // namespace
}  // namespace vellamorn
