#include "engine/synth.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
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
    waveform saw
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

}  // namespace
}  // namespace vellamorn
