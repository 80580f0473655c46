#include "engine/synth.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <utility>
#include <vector>

#include "song/device_catalog.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

TEST(PcmConversion, ScalesClipsAndTruncates) {
  struct Case {
    float mix;
    std::int16_t pcm;
  };
  const Case cases[] = {
      {0.0f, 0},
      {1.0f, 23166},    // 0.707 * 32767 = 23166.269
      {-1.0f, -23166},
      {1.4144272f, 32767},  // just past 1/0.707: clipped
      {2.0f, 32767},
      {-2.0f, -32767},
      {1e30f, 32767},
      {-1e30f, -32767},
      {0.5f, 11583},    // 11583.13
      {-0.5f, -11583},
      {4.3e-5f, 0},     // 0.996: truncated toward zero, not rounded
      {-4.3e-5f, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(pcmSample(c.mix), c.pcm) << c.mix;
}

TEST(PcmConversion, TheBlockSecondsConstantIs256Over44100InSinglePrecision) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kBlockSeconds), 0x3BBE37C6u);
  EXPECT_EQ(kBlockSeconds, static_cast<float>(256.0 / 44100.0));
}

class SynthTest : public ::testing::Test {
 protected:
  static Synth& synth() {
    static Synth* instance = [] {
      auto* s = new Synth(compiledSong(), compiledPatch(), builtinDevices());
      s->startUp();
      return s;
    }();
    return *instance;
  }
};

TEST_F(SynthTest, StartUpGivesEveryChannelItsRateAndTempo) {
  for (int i = 0; i < kChannelCount; ++i) {
    const Channel& c = synth().channel(i);
    EXPECT_EQ(c.sampleRate(), 44100.0f);
    EXPECT_EQ(c.tempo(), 427.0f);
    EXPECT_EQ(c.beatsPerSecond(), 427.0f / 60.0f);
  }
  EXPECT_EQ(synth().mix().channels, 2);
  EXPECT_EQ(synth().mix().frames, 256);
}

TEST_F(SynthTest, EveryBlockAdvancesEveryBeatPositionBySingleRoundedSteps) {
  float before[kChannelCount];
  for (int i = 0; i < kChannelCount; ++i) before[i] = synth().channel(i).beatPosition();
  std::int16_t out[kBlockFrames * 2];
  synth().renderBlock(out);
  synth().renderBlock(out);
  for (int i = 0; i < kChannelCount; ++i) {
    const Channel& c = synth().channel(i);
    float expected = before[i] + c.beatsPerSecond() * 0.0058049886f;
    expected = expected + c.beatsPerSecond() * 0.0058049886f;
    EXPECT_EQ(c.beatPosition(), expected) << "channel " << i;
  }
}

TEST(SynthSilence, SilentChannelsGiveSilentBlocks) {
  // The song's own instruments under a score that plays nothing (every order
  // entry the empty pattern): no channel wakes, and the blocks are exact zeros,
  // whatever the buffer held before.
  static const std::vector<std::uint8_t> noOrders(kTrackCount * compiledSong().orderPositions, 0);
  SongTables silent = compiledSong();
  silent.orders = noOrders.data();
  auto synth = std::make_unique<Synth>(silent, compiledPatch(), builtinDevices());
  synth->startUp();
  std::int16_t out[kBlockFrames * 2];
  for (int block = 0; block < 3; ++block) {
    for (auto& s : out) s = 77;
    synth->renderBlock(out);
    for (std::int16_t s : out) ASSERT_EQ(s, 0) << "block " << block;
  }
  EXPECT_FALSE(synth->anyActive());
}

TEST(SynthNoise, TwoSynthsRenderedInTurnGiveTheSameBlocks) {
  // Each synth draws its denormal noise and its oscillators' phase jitter
  // from its own generators, so rendering another synth in between changes
  // none of its samples.
  auto first = std::make_unique<Synth>(compiledSong(), compiledPatch(), builtinDevices());
  auto second = std::make_unique<Synth>(compiledSong(), compiledPatch(), builtinDevices());
  first->startUp();
  second->startUp();
  std::vector<std::int16_t> a(kBlockFrames * 2);
  std::vector<std::int16_t> b(kBlockFrames * 2);
  bool sounded = false;
  for (int block = 0; block < 200; ++block) {
    first->renderBlock(a.data());
    second->renderBlock(b.data());
    ASSERT_EQ(a, b) << "block " << block;
    for (std::int16_t s : a) sounded = sounded || s != 0;
  }
  EXPECT_TRUE(sounded);
}

// Two positions of 16 rows at 120 beats per minute (5512.5 samples a row):
// a note at rows 0-4 of position 0, and `last` in the last position.
std::string shortSong(const std::string& last) {
  return R"(tempo 120
rows 16
instrument 0 lead
  voice 0 osc
    waveform sine  phaseNoise 0.4
  voice 8 ampenv
    in 0 <- 0.0
    attackTime 0.005  decayTime 0.1  sustainGain -6  releaseTime 0.05
  voice 32 mixer
    in 0 <- 8.0
  channel 0 voicebus
  channel 29 gain
    in 0 <- 0.0
track 0
  order 1 2
  pattern 1
     0 C-4
     4 off C-4
  pattern 2
)" + last;
}

struct ShortRender {
  int blocks = 0;            // until keepPlaying() turned false
  int lastSoundingBlock = -1;  // the last block with a sample other than 0
  bool activeAtTheEnd = true;
  std::int32_t endPosition = -1;
};

ShortRender renderShortSong(const std::string& last) {
  const CompileResult source = compileSong(shortSong(last), "short.song");
  EXPECT_TRUE(source.ok) << source.error;
  const SongTables song = source.image.song();
  const PatchTables patch = source.image.patch();
  Synth synth(song, patch, builtinDevices());
  synth.startUp();
  ShortRender r;
  std::int16_t out[kBlockFrames * 2];
  do {
    synth.renderBlock(out);
    for (std::int16_t s : out) {
      if (s != 0) r.lastSoundingBlock = r.blocks;
    }
    ++r.blocks;
  } while (synth.keepPlaying() && r.blocks < 10000);
  r.activeAtTheEnd = synth.anyActive();
  r.endPosition = synth.sequencer().songPosition;
  return r;
}

TEST(SynthEnd, AShortSongPlaysItsLastPositionsEventsThenEndsOnceSilent) {
  // Rows begin in the first block n with 256 n > row x 5512.5.
  auto rowBlock = [](int row) { return int(row * 5512.5 / 256.0) + 1; };
  // A note at rows 12-14 of the last position (rows 28-30 of the song): it
  // sounds, the song waits for its release, then ends well before the
  // position would (row 32).
  const ShortRender late = renderShortSong("     12 E-4\n     14 off E-4\n");
  EXPECT_GE(late.lastSoundingBlock, rowBlock(30)) << "the late note sounded";
  EXPECT_GT(late.blocks, rowBlock(30));
  EXPECT_LT(late.blocks, rowBlock(30) + 44100 * 3 / 10 / 256) << "its 50 ms release ends the song";
  EXPECT_LE(late.blocks, late.lastSoundingBlock + 2);
  EXPECT_FALSE(late.activeAtTheEnd);
  EXPECT_EQ(late.endPosition, 1);

  // An empty last position: the first note has long died away, so the song
  // ends in the last position's first block.
  const ShortRender empty = renderShortSong("");
  EXPECT_EQ(empty.blocks, rowBlock(16));
  EXPECT_LT(empty.lastSoundingBlock, rowBlock(8));
  EXPECT_FALSE(empty.activeAtTheEnd);

  // A note never released keeps the song going past its positions.
  const ShortRender held = renderShortSong("      3 G-4\n");
  EXPECT_EQ(held.blocks, 10000);
  EXPECT_TRUE(held.activeAtTheEnd);
}


// Three instruments sounding together that draw from both noise streams (the
// jittered sines' phase noise; the filter's, the chorus's and the reverb's
// denormal noise): leaving one out of the mix must not shift what the
// others draw.
constexpr char kThreeChannelSong[] = R"(tempo 120
rows 16
instrument 0 lead
  voice 0 osc
    waveform sine  phaseNoise 0.4
  voice 4 filter
    in 0 <- 0.0
    mode lowpass  slope 2  cutoff 20  resonance 4
  voice 8 ampenv
    in 0 <- 4.0
    attackTime 0.005  decayTime 0.1  sustainGain -6  releaseTime 0.05
  voice 32 mixer
    in 0 <- 8.0
  channel 0 voicebus
  channel 29 gain
    in 0 <- 0.0
    gain -12
instrument 1 pad
  voice 0 osc
    waveform saw  fineTune 0.1
  voice 8 ampenv
    in 0 <- 0.0
    attackTime 0.05  decayTime 0.3  sustainGain -6  releaseTime 0.2
  voice 32 mixer
    in 0 <- 8.0
    gain0 -6
  channel 0 voicebus
  channel 4 chorus
    in 0 <- 0.0
    tapCount 3  baseDelay 0.012  depth 0.004  rate 0.3  spread 1  dryLevel 0  wetLevel -5
  channel 8 reverb
    in 0 <- 4.0
    matrix 12  size 20  lowDecay -50  highDecay -70  dryLevel 0  wetLevel -9
  channel 29 gain
    in 0 <- 8.0
    gain -12
instrument 2 pluck
  voice 0 osc
    waveform sine  phaseNoise 0.2
  voice 8 ampenv
    in 0 <- 0.0
    attackTime 0.002  decayTime 0.2  sustainGain -30  releaseTime 0.1
  voice 32 mixer
    in 0 <- 8.0
  channel 0 voicebus
  channel 29 gain
    in 0 <- 0.0
    gain -12
track 0
  order 1
  pattern 1
     0 C-4
     6 off C-4
     8 G-3
    12 off G-3
track 1
  order 2
  pattern 2
     0 E-4
     2 G-4
    10 off E-4
    10 off G-4
track 2
  order 3
  pattern 3
     0 C-5
     4 E-5
     8 G-5
    12 C-6
    13 off C-5
    13 off E-5
    13 off G-5
    13 off C-6
)";

// The blocks a synth of kThreeChannelSong renders: the 16-bit frames and the
// float mix, and, when it captures them, every channel's output.
struct Blocks {
  std::vector<std::vector<std::int16_t>> pcm;
  std::vector<std::vector<float>> mix;
  std::vector<std::vector<std::vector<float>>> channels;  // [block][channel]: left then right
};

constexpr int kMaskBlocks = 400;  // about 2.3 s: the notes, their tails and the reverb's

// Renders with `mixFrom` applied from block `from` on (kAllChannels before),
// on `threads` threads.
Blocks renderThreeChannels(bool capture, std::uint32_t mixFrom = kAllChannels, int from = 0, int threads = 1) {
  static const CompileResult source = compileSong(kThreeChannelSong, "three.song");
  EXPECT_TRUE(source.ok) << source.error;
  static const SongTables song = source.image.song();
  static const PatchTables patch = source.image.patch();
  Synth synth(song, patch, builtinDevices());
  synth.setThreads(threads);
  synth.startUp();
  std::vector<SampleBuffer> outputs(kChannelCount);
  for (SampleBuffer& b : outputs) b.init(2, kBlockFrames);
  if (capture) synth.captureChannels(outputs.data());
  Blocks r;
  std::vector<std::int16_t> out(kBlockFrames * 2);
  auto frames = [](const SampleBuffer& b) {
    std::vector<float> v(b.data[0], b.data[0] + kBlockFrames);
    v.insert(v.end(), b.data[1], b.data[1] + kBlockFrames);
    return v;
  };
  for (int block = 0; block < kMaskBlocks; ++block) {
    if (block == from) synth.setMixChannels(mixFrom);
    synth.renderBlock(out.data());
    r.pcm.push_back(out);
    r.mix.push_back(frames(synth.mix()));
    if (capture) {
      r.channels.emplace_back();
      for (const SampleBuffer& b : outputs) r.channels.back().push_back(frames(b));
    }
  }
  return r;
}

bool sameBits(const std::vector<float>& a, const std::vector<float>& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

TEST(SynthMixChannels, EveryChannelInTheMixGivesTheBlocksOfAPlainRender) {
  const Blocks plain = renderThreeChannels(false);
  for (int threads : {1, 3}) {
    for (bool capture : {false, true}) {
      SCOPED_TRACE(::testing::Message() << "capture " << capture << " threads " << threads);
      const Blocks all = renderThreeChannels(capture, kAllChannels, 0, threads);
      for (int block = 0; block < kMaskBlocks; ++block) {
        ASSERT_EQ(all.pcm[block], plain.pcm[block]) << "block " << block;
        ASSERT_TRUE(sameBits(all.mix[block], plain.mix[block])) << "block " << block;
      }
    }
  }
  // The three instruments all sound, so each case below leaves out something heard.
  const Blocks captured = renderThreeChannels(true);
  for (int c = 0; c < 3; ++c) {
    bool heard = false;
    for (const auto& block : captured.channels) {
      for (float x : block[c]) heard = heard || std::fabs(x) > 1e-3f;
    }
    EXPECT_TRUE(heard) << "channel " << c;
  }
}

TEST(SynthMixChannels, AChannelLeftOutIsTheMixWithoutItsCapturedOutput) {
  // The reference: every channel captured, and the mix rebuilt without the
  // left-out channels, adding the others' outputs in channel order as the
  // synth does. Before the switch block the render is the plain one.
  const Blocks reference = renderThreeChannels(true);
  constexpr int kSwitch = 57;
  // The first channel left out (every later one draws as before), one in
  // the middle, two of three, none at all.
  // Side by side on threads, the channels give the same.
  const std::uint32_t cases[] = {kAllChannels & ~1u, kAllChannels & ~2u, 4u, 0u};
  for (const std::uint32_t channels : cases) {
    for (const auto& [capture, threads] : {std::pair{false, 1}, std::pair{true, 1}, std::pair{false, 2}, std::pair{true, 2}}) {
      SCOPED_TRACE(::testing::Message() << "channels " << channels << " capture " << capture << " threads " << threads);
      const Blocks r = renderThreeChannels(capture, channels, kSwitch, threads);
      for (int block = 0; block < kMaskBlocks; ++block) {
        std::vector<float> mix(2 * kBlockFrames, 0.0f);
        for (int c = 0; c < kChannelCount; ++c) {
          if (block >= kSwitch && !(channels >> c & 1u)) continue;
          for (int k = 0; k < 2 * kBlockFrames; ++k) mix[k] = mix[k] + reference.channels[block][c][k];
        }
        ASSERT_TRUE(sameBits(r.mix[block], mix)) << "block " << block;
        for (int k = 0; k < 2 * kBlockFrames; ++k) {
          const int frame = k % kBlockFrames;
          const int side = k / kBlockFrames;
          ASSERT_EQ(r.pcm[block][2 * frame + side], pcmSample(mix[k])) << "block " << block << " sample " << k;
        }
        // What a left-out channel renders is still captured whole.
        if (capture) {
          for (int c = 0; c < kChannelCount; ++c) {
            ASSERT_TRUE(sameBits(r.channels[block][c], reference.channels[block][c])) << "block " << block;
          }
        }
      }
    }
  }
}

}  // namespace
}  // namespace vellamorn
