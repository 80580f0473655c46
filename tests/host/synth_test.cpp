/*
 * Checks the host synth: float-to-PCM conversion, the per-block time constant, the rate, block
 * size and tempo start-up gives each channel, beat advance per block, silence, and capturing each
 * channel's buffer without changing the output. SynthTest shares one started synth across its
 * tests, so rendering done by one test carries into the next. The capture test resets process
 * state before building each synth so both of its runs start alike.
 */
#include "host/synth.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "engine/process_state.h"
#include "tools/song_compiler.h"

namespace vellamorn {
namespace {

TEST(PcmConversion, ScalesClipsAndTruncates) {
  struct Case {
    float mix;
    std::int16_t pcm;
  };
  // The limit is symmetric, so -2 and -1e30 both give -32767, never -32768.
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
  // The exact bit pattern pins the single-precision rounding of 256/44100, about 0.0058049886,
  // which the beat-advance test repeats as a literal.
  EXPECT_EQ(std::bit_cast<std::uint32_t>(kBlockSeconds), 0x3BBE37C6u);
  EXPECT_EQ(kBlockSeconds, static_cast<float>(256.0 / 44100.0));
}

class SynthTest : public ::testing::Test {
 protected:
  static Synth& synth() {
    // Built and started only on first use, then returned to every later caller.
    static Synth* instance = [] {
      auto* s = new Synth;
      s->startUp();
      return s;
    }();
    return *instance;
  }
};

TEST_F(SynthTest, StartUpGivesEveryChannelItsRateBlockAndTempo) {
  for (int i = 0; i < kChannelCount; ++i) {
    const Channel& c = synth().channel(i);
    EXPECT_EQ(c.sampleRate, 44100.0f);
    EXPECT_EQ(c.blockSize, 256);
    // 427 is the song's tempo, so beatsPerSecond is 427/60, about 7.117.
    EXPECT_EQ(c.tempo, 427.0f);
    EXPECT_EQ(c.beatsPerSecond, 427.0f / 60.0f);
  }
  EXPECT_EQ(synth().mix().channels, 2);
  EXPECT_EQ(synth().mix().frames, 256);
}

TEST_F(SynthTest, EveryBlockAdvancesEveryBeatPositionBySingleRoundedSteps) {
  float before[kChannelCount];
  for (int i = 0; i < kChannelCount; ++i) before[i] = synth().channel(i).beatPosition;
  std::int16_t out[kBlockFrames * 2];
  synth().renderBlock(out);
  synth().renderBlock(out);
  for (int i = 0; i < kChannelCount; ++i) {
    const Channel& c = synth().channel(i);
    // The step is added twice in float, once per block, so the positions match only if the synth
    // rounds after each block rather than adding two blocks' worth at once.
    float expected = before[i] + c.beatsPerSecond * 0.0058049886f;
    expected = expected + c.beatsPerSecond * 0.0058049886f;
    EXPECT_EQ(c.beatPosition, expected) << "channel " << i;
  }
}

TEST_F(SynthTest, SilentChannelsGiveSilentBlocks) {
  std::int16_t out[kBlockFrames * 2];
  // Filling with 77 first shows that renderBlock writes every sample instead of leaving old
  // values.
  for (auto& s : out) s = 77;
  synth().renderBlock(out);
  for (std::int16_t s : out) ASSERT_EQ(s, 0);
}

// Two channels sounding from the first block, a saw and a pulse at once.
const char* const kTwoChannels = R"(tempo 427
rows 4
instrument 0 low
  voice 0 osc
    waveform saw
  voice 32 mixer
    in 0 <- 0.0
  channel 0 voicebus
  channel 29 gain
    in 0 <- 0.0
instrument 3 high
  voice 0 osc
    waveform pulse
  voice 32 mixer
    in 0 <- 0.0
  channel 0 voicebus
  channel 29 gain
    in 0 <- 0.0
track 0
  order 1*44 0
  pattern 1
    0 C-3
track 3
  order 2*44 0
  pattern 2
    0 G-4
)";

TEST(ChannelCapture, LeavesTheMixBitForBitAndTheChannelsAddUpToIt) {
  const CompileResult compiled = compileSong(kTwoChannels, "two.song");
  ASSERT_TRUE(compiled.ok) << compiled.error;
  const SongTables song = compiled.image.song();
  const PatchTables patch = compiled.image.patch();
  constexpr int kBlocks = 40;

  std::vector<std::int16_t> plain;
  std::int16_t block[kBlockFrames * 2];
  {
    // Both synths start from reset process state; without this the plain run would leave that
    // state advanced and the captured run could differ.
    resetProcessState();
    Synth synth(song, patch);
    synth.startUp();
    for (int b = 0; b < kBlocks; ++b) {
      synth.renderBlock(block);
      plain.insert(plain.end(), block, block + kBlockFrames * 2);
    }
  }

  resetProcessState();
  Synth synth(song, patch);
  synth.startUp();
  SampleBuffer outputs[kChannelCount];
  for (SampleBuffer& buffer : outputs) buffer.init(2, kBlockFrames);
  // The buffers are handed over before rendering; each renderBlock then fills one buffer per
  // channel.
  synth.captureChannels(outputs);
  std::vector<std::int16_t> captured;
  bool bothSounded = false;
  for (int b = 0; b < kBlocks; ++b) {
    synth.renderBlock(block);
    captured.insert(captured.end(), block, block + kBlockFrames * 2);
    // The mix is the channels' buffers added in channel order, exactly.
    for (int side = 0; side < 2; ++side) {
      for (int k = 0; k < kBlockFrames; ++k) {
        float sum = 0.0f;
        // Float addition is not associative, so this bitwise comparison holds only if the mix adds
        // channels in this same order with single-precision sums.
        for (const SampleBuffer& buffer : outputs) sum = sum + buffer.data[side][k];
        ASSERT_EQ(std::bit_cast<std::uint32_t>(sum), std::bit_cast<std::uint32_t>(synth.mix().data[side][k]))
            << "block " << b << " side " << side << " frame " << k;
      }
    }
    bool silentElsewhere = true;
    for (int c = 0; c < kChannelCount; ++c) {
      // Only tracks 0 and 3 have notes, so every other channel's first side must stay exactly
      // zero.
      if (c == 0 || c == 3) continue;
      for (int k = 0; k < kBlockFrames; ++k) silentElsewhere = silentElsewhere && outputs[c].data[0][k] == 0.0f;
    }
    EXPECT_TRUE(silentElsewhere) << "block " << b;
    // Frame 100 is just one sample inside the block at which both oscillators are expected to be
    // nonzero.
    bothSounded = bothSounded || (outputs[0].data[0][100] != 0.0f && outputs[3].data[0][100] != 0.0f);
  }
  EXPECT_TRUE(bothSounded);
  // Capturing must leave the PCM output identical to the uncaptured run, sample for sample.
  EXPECT_TRUE(captured == plain);
}

}  // namespace
}  // namespace vellamorn
