#include "engine/synth.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

#include "song/device_catalog.h"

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
  static const std::uint8_t noOrders[kTrackCount * kOrderPositions] = {};
  SongTables silent = compiledSong();
  silent.orders = noOrders;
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

}  // namespace
}  // namespace vellamorn
