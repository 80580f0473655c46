// Synth::captureChannels: each channel's contribution in a buffer of its own,
// for the renderer's stems and report, without changing the mix.
#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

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
    Synth synth(song, patch, builtinDevices());
    synth.startUp();
    for (int b = 0; b < kBlocks; ++b) {
      synth.renderBlock(block);
      plain.insert(plain.end(), block, block + kBlockFrames * 2);
    }
  }

  // A synth of its own, with fresh noise generators: the same start as the
  // plain run's.
  Synth synth(song, patch, builtinDevices());
  synth.startUp();
  SampleBuffer outputs[kChannelCount];
  for (SampleBuffer& buffer : outputs) buffer.init(2, kBlockFrames);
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
        for (const SampleBuffer& buffer : outputs) sum = sum + buffer.data[side][k];
        ASSERT_EQ(std::bit_cast<std::uint32_t>(sum), std::bit_cast<std::uint32_t>(synth.mix().data[side][k]))
            << "block " << b << " side " << side << " frame " << k;
      }
    }
    bool silentElsewhere = true;
    for (int c = 0; c < kChannelCount; ++c) {
      if (c == 0 || c == 3) continue;
      for (int k = 0; k < kBlockFrames; ++k) silentElsewhere = silentElsewhere && outputs[c].data[0][k] == 0.0f;
    }
    EXPECT_TRUE(silentElsewhere) << "block " << b;
    bothSounded = bothSounded || (outputs[0].data[0][100] != 0.0f && outputs[3].data[0][100] != 0.0f);
  }
  EXPECT_TRUE(bothSounded);
  EXPECT_TRUE(captured == plain);
}

}  // namespace
}  // namespace vellamorn
