// Songs are untrusted input: whatever value the compiler accepts for a
// modulator's rate or phase, or for an effect's size or delay, the engine
// must render it without hanging, without touching memory outside its
// buffers, and without letting NaN or infinity reach the mix. Each case is a
// small song compiled and rendered in process; the sanitizer build runs the
// same table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "core/sample_buffer.h"
#include "devices/reverb.h"
#include "engine/param_address.h"
#include "engine/synth.h"
#include "modulators/lfo.h"
#include "dsp/fast_math.h"
#include "song/device_catalog.h"
#include "tests/engine/fixture_devices.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

// One instrument: a sawtooth through a voice filter, the voice bus, a
// channel filter in slot 1, then `effect` (channel slot 2, reading slot 1)
// when given, and the gain stage. `mods` adds modulator lines. Two notes
// overlap so both polyphony and the channel modulators are exercised.
std::string hostileSong(const std::string& effect, const std::string& mods) {
  const std::string chainEnd = effect.empty() ? "1.0" : "2.0";
  return "tempo 120\nrows 16\ninstrument 0 victim\n"
         "  voice 0 osc\n    waveform saw\n"
         "  voice 4 filter\n    in 0 <- 0.0\n    mode lowpass  slope 1  cutoff 60  resonance 3\n"
         "  voice 8 ampenv\n    in 0 <- 4.0\n    attackTime 0.005  decayTime 0.1  sustainGain -6  releaseTime 0.05\n"
         "  voice 32 mixer\n    in 0 <- 8.0\n"
         "  channel 0 voicebus\n"
         "  channel 1 filter\n    in 0 <- 0.0\n    mode lowpass  slope 1  cutoff 80  resonance 3\n" +
         (effect.empty() ? "" : "  channel 2 " + effect + "\n    in 0 <- 1.0\n") +
         "  channel 29 gain\n    in 0 <- " + chainEnd + "\n" + mods +
         "track 0\n  order 1\n  pattern 1\n     0 C-4\n     2 E-4\n     8 off C-4\n    12 off E-4\n";
}

struct HostileRender {
  std::int32_t blocks = 0;
  bool mixFinite = true;
  bool faulted = false;
};

// A few hundred blocks, checking the float mix before it becomes 16-bit.
HostileRender renderHostile(const std::string& text, std::int32_t maxBlocks) {
  const CompileResult source = compileSong(text, "hostile.song");
  EXPECT_TRUE(source.ok) << source.error;
  HostileRender r;
  if (!source.ok) return r;
  const SongTables song = source.image.song();
  const PatchTables patch = source.image.patch();
  Synth synth(song, patch, builtinDevices());
  synth.startUp();
  std::int16_t out[kBlockFrames * 2];
  do {
    synth.renderBlock(out);
    const SampleBuffer& mix = synth.mix();
    r.mixFinite = r.mixFinite && mix.allFinite();
    ++r.blocks;
  } while (synth.keepPlaying() && r.blocks < maxBlocks);
  for (int c = 0; c < kChannelCount; ++c) r.faulted = r.faulted || synth.channel(c).faulted();
  return r;
}

TEST(HostileSongs, ExtremeModulatorRatesPhasesAndEffectSizesRenderFinitely) {
  struct Case {
    const char* what;
    std::string effect;
    std::string mods;
  };
  const std::string toCutoff = "    route channel 1 cutoff 24\n";
  const std::string toVoiceCutoff = "    route voice 4 cutoff 24\n";
  const Case cases[] = {
      // The control step: a rate whose sixteen points per cycle come closer
      // than one frame, one so slow its step is beyond any block, and two
      // LFOs quadrupling each other's control rate every block.
      {"lfo rateHz 3000", "", "  mod 0 lfo\n    rateHz 3000  amplitude 1\n    route channel 1 cutoff 2\n"},
      // A cutoff swept at audio rate, which made the filter run away.
      {"filter swept 24 semitones at 3000 Hz", "", "  mod 0 lfo\n    rateHz 3000  amplitude 1\n" + toCutoff},
      {"voice lfo rateHz 3000", "", "  mod 16 lfo\n    rateHz 3000  amplitude 1\n" + toVoiceCutoff},
      {"lfo rateHz 1e-30", "", "  mod 0 lfo\n    rateHz 1e-30  amplitude 1\n" + toCutoff},
      {"lfo frequency cycle", "",
       "  mod 0 lfo\n    in 0 <- 1.0\n    rateHz 5  amplitude 1  fmDepth 10\n" + toCutoff +
           "  mod 1 lfo\n    in 0 <- 0.0\n    rateHz 5  amplitude 1  fmDepth 10\n" + toCutoff},
      {"lfo phase cycle at 3000 Hz", "",
       "  mod 0 lfo\n    in 2 <- 1.0\n    rateHz 3000  amplitude 1  pmDepth 1\n" + toCutoff +
           "  mod 1 lfo\n    in 2 <- 0.0\n    rateHz 3000  amplitude 1  pmDepth 1\n" + toCutoff},
      {"sample and hold at 1e30 Hz driving an lfo's rate", "",
       "  mod 0 samplehold\n    rateHz 1e30  amplitude 1\n"
       "  mod 1 lfo\n    in 0 <- 0.0\n    rateHz 1  amplitude 1  fmDepth 10\n" + toCutoff},
      // The phase wrap: offsets and rates where subtracting 2 pi no longer
      // changes a float.
      {"lfo phaseOffset 1e12", "", "  mod 0 lfo\n    phaseOffset 1e12  rateHz 1  amplitude 1\n" + toCutoff},
      {"voice lfo phaseOffset -1e12", "", "  mod 16 lfo\n    phaseOffset -1e12  rateHz 1  amplitude 1\n" + toVoiceCutoff},
      {"lfo rateHz 1e30", "", "  mod 0 lfo\n    rateHz 1e30  amplitude 1\n" + toCutoff},
      {"voice lfo rateHz 1e30", "", "  mod 16 lfo\n    rateHz 1e30  amplitude 1\n" + toVoiceCutoff},
      {"voice lfo rateHz -1e30", "", "  mod 16 lfo\n    rateHz -1e30  amplitude 1\n" + toVoiceCutoff},
      {"lfo huge frequency modulation", "",
       "  mod 0 lfo\n    rateHz 1  amplitude 1\n"
       "  mod 1 lfo\n    in 0 <- 0.0\n    rateHz 1  amplitude 1  fmDepth 1e30\n" + toCutoff},
      {"voice sample and hold rateHz 1e30", "", "  mod 16 samplehold\n    rateHz 1e30  amplitude 1\n" + toVoiceCutoff},
      {"lfo waveform and division 1e30", "", "  mod 0 lfo\n    waveform 1e30  division -1e30  amplitude 1\n" + toCutoff},
      // The reverb's and the delays' lines.
      {"reverb size 5000", "reverb\n    matrix 3  size 5000  lowDecay -30  highDecay -60  wetLevel -6", ""},
      {"reverb size 1e30 room 1", "reverb\n    room 1  matrix 3  size 1e30  lowDecay -30  highDecay -60  wetLevel -6",
       ""},
      {"reverb size -1e30", "reverb\n    matrix 3  size -1e30  lowDecay -30  highDecay -60  wetLevel -6", ""},
      {"reverb room and matrix 1e30", "reverb\n    room 1e30  matrix -1e30  size 20  lowDecay -30  wetLevel -6", ""},
      {"delay delayTime 1e30", "delay\n    delayTime 1e30  decayRate -20  wetDb -6", ""},
      {"delay delayTime -1e30", "delay\n    delayTime -1e30  decayRate -20  wetDb -6", ""},
      {"delay syncIndex and routing 1e30", "delay\n    syncIndex 1e30  routing -1e30  decayRate -20  wetDb -6", ""},
      {"delay time modulated by 1e30 s", "delay\n    delayTime 0.2  decayRate -20  wetDb -6",
       "  mod 0 lfo\n    rateHz 2  amplitude 1\n    route channel 2 delayTime 1e30\n"},
      {"chorus rate 1e30", "chorus\n    tapCount 3  baseDelay 0.02  depth 0.005  rate 1e30  wetLevel -6", ""},
      {"chorus delays 1e30", "chorus\n    tapCount 1e30  baseDelay 1e30  depth -1e30  rate 1  wetLevel -6", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const HostileRender r = renderHostile(hostileSong(c.effect, c.mods), 300);
    EXPECT_GT(r.blocks, 0);
    EXPECT_TRUE(r.mixFinite);
    EXPECT_FALSE(r.faulted) << "the guards before the mix should have kept every sample finite";
  }
}

TEST(HostileSongs, TheControlStepStaysWithinOneFrameAndOneBlock) {
  SampleBuffer b;
  b.init(1, 256);
  struct Case {
    float x;
    std::int32_t step;
  };
  const Case cases[] = {{0.9f, 1},
                        {0.0f, 1},
                        {-5.0f, 1},
                        {std::numeric_limits<float>::quiet_NaN(), 1},
                        {1.0f, 1},
                        {3.9f, 2},
                        {255.9f, 128},
                        {256.0f, 256},
                        {1e30f, 256},
                        {std::numeric_limits<float>::infinity(), 256}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    b.setControlStep(c.x);
    EXPECT_EQ(b.step, c.step);
    EXPECT_EQ(b.step * b.frames, 256);
    EXPECT_EQ(1 << b.stepShift, b.step);
  }
  // A buffer read as a control signal before anyone set its step.
  SampleBuffer fresh;
  fresh.init(2, 256);
  fresh.data[0][3] = 1.0f;
  EXPECT_EQ(fresh.valueAt(3), 1.0f);
  EXPECT_EQ(fresh.valueAt(0), 0.0f);
}

// Settings and parameters that the engine takes as whole numbers (a mode, a
// waveform, a seed, a transpose, a stage's operation and first bin): a value
// far outside what an int holds must choose some mode and render, not
// overflow the conversion. The fuzzer found the voice mode; the others take
// the same path.
TEST(HostileSongs, WholeNumberSettingsFarOutsideAnIntRender) {
  struct Case {
    const char* what;
    std::string settings;
    std::string oscillator;
  };
  const Case cases[] = {
      {"voiceMode 1e30", "voiceMode 1e30", "osc\n    waveform saw"},
      {"voiceMode -1e30 with glide", "voiceMode -1e30  glideTime 0.1", "osc\n    waveform saw"},
      {"oscillator waveform 1e30", "", "osc\n    waveform 1e30"},
      {"oscillator noiseType -1e30", "", "osc\n    waveform noise  noiseType -1e30"},
      {"oscillator transpose 1e30", "", "osc\n    waveform saw  transpose 1e30"},
      {"oscillator transpose -1e30", "", "osc\n    waveform pulse  transpose -1e30"},
      {"spectral unisonMode and padStereo 1e30", "", "spectral\n    stage0Op 1  unisonMode 1e30  padStereo -1e30"},
      {"spectral padMode, profile and seed 1e30", "",
       "spectral\n    stage0Op 1  padMode 1e30  profile -1e30  seed 1e30"},
      {"spectral stage operations and bins 1e30", "",
       "spectral\n    stage0Op 1  stage1Op 1e30  stage1Arg0 1e30  stage2Op 3  stage2Arg0 -1e30"},
      {"spectral transpose 1e30", "", "spectral\n    stage0Op 1  transpose 1e30"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string song = "tempo 120\nrows 16\ninstrument 0 victim\n" +
                             (c.settings.empty() ? std::string() : "  settings " + c.settings + "\n") +
                             "  voice 0 " + c.oscillator +
                             "\n"
                             "  voice 32 mixer\n    in 0 <- 0.0\n"
                             "  channel 0 voicebus\n"
                             "  channel 29 gain\n    in 0 <- 0.0\n"
                             "track 0\n  order 1\n  pattern 1\n     0 C-4\n     2 E-4\n     8 off C-4\n    12 off E-4\n";
    const HostileRender r = renderHostile(song, 200);
    EXPECT_GT(r.blocks, 0);
    EXPECT_TRUE(r.mixFinite);
    EXPECT_FALSE(r.faulted);
  }
}

TEST(HostileSongs, FarPhasesWrapInOneStepAndNearOnesAreLeftAlone) {
  for (const float near : {0.0f, 6.0f, -6.0f, 100.0f, 6000.0f, -6000.0f}) EXPECT_EQ(wrapFarPhase(near), near);
  for (const float far : {1e12f, -1e12f, 3.0e38f, 1e30f, 6435.0f, -6435.0f}) {
    SCOPED_TRACE(far);
    const float w = wrapFarPhase(far);
    EXPECT_GT(w, -6.2831855f);
    EXPECT_LT(w, 6.2831855f);
    // The same point of the cycle, as far as double precision tells.
    EXPECT_NEAR(std::remainder(static_cast<double>(far) - w, 6.283185307179586), 0.0, 1e-6 * std::fabs(far) + 1e-6);
  }
  EXPECT_EQ(wrapFarPhase(std::numeric_limits<float>::infinity()), 0.0f);
  EXPECT_EQ(wrapFarPhase(-std::numeric_limits<float>::infinity()), 0.0f);
  EXPECT_EQ(wrapFarPhase(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(HostileSongs, ReverbSizesStopWhereTheLongestLineHoldsSixSeconds) {
  Reverb reverb(testing::setupFor(kReverbDevice, 2));
  reverb.setSampleRate(44100.0f);
  const float sixSeconds = 6.0f * 44100.0f;
  for (const float room : {0.0f, 1.0f}) {
    SCOPED_TRACE(room);
    reverb.setParam(Reverb::kRoom, room);
    // Inside the range the lengths are the plain size / 330 m/s.
    reverb.setParam(Reverb::kSize, 700.0f);
    EXPECT_EQ(reverb.lineLength(0), (700.0f / 330.0f) * 44100.0f);
    for (const float huge : {5000.0f, 1e30f, std::numeric_limits<float>::infinity()}) {
      reverb.setParam(Reverb::kSize, huge);
      float longest = 0.0f;
      for (int i = 0; i < Reverb::kLines; ++i) longest = std::max(longest, reverb.lineLength(i));
      EXPECT_NEAR(longest, sixSeconds, 1.0f) << huge;
      EXPECT_LE(reverb.ownTailTime(testing::blockContext()), 6.0001f);
    }
    for (const float none : {-1.0f, -1e30f, std::numeric_limits<float>::quiet_NaN()}) {
      reverb.setParam(Reverb::kSize, none);
      for (int i = 0; i < Reverb::kLines; ++i) EXPECT_EQ(reverb.lineLength(i), 0.0f) << none;
    }
  }
}

TEST(HostileSongs, AFiniteCheckFindsEveryKindOfNonFiniteSampleAnywhereInTheBlock) {
  SampleBuffer b;
  b.init(2, 256);
  EXPECT_TRUE(b.allFinite());
  b.data[0][0] = std::numeric_limits<float>::max();
  b.data[1][255] = -std::numeric_limits<float>::max();
  b.data[0][7] = std::numeric_limits<float>::denorm_min();
  EXPECT_TRUE(b.allFinite());
  for (const float bad : {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                          std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
    for (const int at : {0, 100, 255}) {
      for (int c = 0; c < 2; ++c) {
        const float kept = b.data[c][at];
        b.data[c][at] = bad;
        EXPECT_FALSE(b.allFinite()) << bad << " at " << c << "." << at;
        b.data[c][at] = kept;
      }
    }
  }
}

TEST(HostileSongs, AChannelThatProducesNaNIsSilencedFromThatBlockOnAndSaysSo) {
  using testing::connectCommand;
  using testing::createCommand;
  testing::ChannelPtr channel = testing::makeChannel();
  channel->pushDevice(createCommand(kChannelAudioScope, 4, 0));
  channel->pushDevice(createCommand(kChannelAudioScope, 5, 29));
  channel->pushDevice(connectCommand(kChannelAudioScope, 0, 0, 29, 0));
  channel->pushDevice(createCommand(kVoiceAudioScope, 3, 32));
  channel->executeCommands();
  const auto sources = testing::putInEveryVoice<testing::TestSource>(*channel, 0, testing::TestSource::info());
  channel->pushDevice(connectCommand(kVoiceAudioScope, 0, 0, 32, 0));
  channel->executeCommands();
  channel->finishPatch();
  for (testing::TestSource* s : sources) s->left = s->right = 0.25f;

  SampleBuffer mix;
  mix.init(2, 256);
  channel->pushNoteOn(60, 100);
  channel->render(mix);
  EXPECT_FALSE(channel->faulted());
  EXPECT_NE(mix.data[0][100], 0.0f);

  for (testing::TestSource* s : sources) s->right = std::numeric_limits<float>::quiet_NaN();
  mix.clear();
  mix.data[0][5] = 0.5f;  // what earlier channels put in the mix stays
  channel->render(mix);
  EXPECT_TRUE(channel->faulted());
  EXPECT_FALSE(channel->isActive());
  EXPECT_TRUE(mix.allFinite());
  EXPECT_EQ(mix.data[0][5], 0.5f);
  EXPECT_EQ(mix.data[1][5], 0.0f);

  // Later notes do not wake it, and its samples never return.
  for (testing::TestSource* s : sources) s->right = 0.25f;
  channel->pushNoteOn(64, 100);
  mix.clear();
  channel->render(mix);
  EXPECT_TRUE(channel->faulted());
  EXPECT_FALSE(channel->isActive());
  for (int j = 0; j < 256; ++j) ASSERT_EQ(mix.data[0][j], 0.0f) << j;
  testing::noise() = {};
}

TEST(HostileSongs, PcmConversionTurnsNaNIntoSilenceAndKeepsEveryOtherValue) {
  EXPECT_EQ(pcmSample(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(pcmSample(-std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(pcmSample(std::numeric_limits<float>::infinity()), 32767);
  EXPECT_EQ(pcmSample(-std::numeric_limits<float>::infinity()), -32767);
  EXPECT_EQ(pcmSample(0.0f), 0);
}

}  // namespace
}  // namespace vellamorn
