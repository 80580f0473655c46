// A synthesizer's state, saved between two blocks and loaded into another
// synthesizer of the same song, makes it render from there on exactly what
// the first one renders: the live player starts a seek from such a state
// instead of rendering the song again from its start.
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/synth.h"
#include "song/device_catalog.h"
#include "song/patch_tables.h"
#include "song/song_tables.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

// Two synths of one song, started up, each capturing its channels'
// outputs; `a` renders on `threads` threads, `b` on one.
struct SynthPair {
  SynthPair(const SongTables& song, const PatchTables& patch, int threads = 1)
      : a(song, patch, builtinDevices()), b(song, patch, builtinDevices()) {
    for (int c = 0; c < kChannelCount; ++c) {
      outputsA[c].init(2, kBlockFrames);
      outputsB[c].init(2, kBlockFrames);
    }
    a.setThreads(threads);
    a.captureChannels(outputsA);
    b.captureChannels(outputsB);
    a.startUp();
    b.startUp();
  }
  SampleBuffer outputsA[kChannelCount];
  SampleBuffer outputsB[kChannelCount];
  Synth a;
  Synth b;
};

// `blocks` rendered blocks of 16-bit frames, and every channel's output.
struct Rendered {
  std::vector<std::int16_t> frames;
  std::vector<float> channels;
};

Rendered renderBlocks(Synth& synth, SampleBuffer* outputs, int blocks) {
  Rendered r;
  std::int16_t block[kBlockFrames * 2];
  for (int k = 0; k < blocks; ++k) {
    synth.renderBlock(block);
    r.frames.insert(r.frames.end(), block, block + kBlockFrames * 2);
    for (int c = 0; c < kChannelCount; ++c) {
      for (int side = 0; side < 2; ++side) {
        r.channels.insert(r.channels.end(), outputs[c].data[side], outputs[c].data[side] + kBlockFrames);
      }
    }
  }
  return r;
}

// Renders the song with one synth, saving its state at each of `at` (block
// counts, ascending); a second synth loads each state in turn (whatever it
// rendered before) and must render the next `compare` blocks as the first
// did, channel by channel.
void expectStatesRenderAlike(const SongTables& song, const PatchTables& patch, const std::vector<int>& at,
                             int compare, int threads = 1) {
  SynthPair pair(song, patch, threads);
  Synth& a = pair.a;
  Synth& b = pair.b;
  SampleBuffer* outputsA = pair.outputsA;
  SampleBuffer* outputsB = pair.outputsB;
  int rendered = 0;
  StateArchive archive;
  for (int block : at) {
    SCOPED_TRACE(::testing::Message() << "from block " << block);
    renderBlocks(a, outputsA, block - rendered);
    archive.beginSave();
    a.state(archive);
    const Rendered expected = renderBlocks(a, outputsA, compare);
    rendered = block + compare;
    archive.beginLoad();
    b.state(archive);
    EXPECT_TRUE(archive.intact());
    const Rendered got = renderBlocks(b, outputsB, compare);
    // The frames first, for the plainer message.
    ASSERT_EQ(got.frames, expected.frames);
    ASSERT_EQ(got.channels, expected.channels);
    EXPECT_EQ(b.noiseCountMisses(), 0);
  }
}

TEST(SynthState, ALoadedStateRendersTheTestSongsAsTheSavingSynthDoes) {
  // Between them every device type, voice stealing, glides, tempo-locked
  // effects, pad tables and tails; the second synth loads states from
  // later, then earlier in the song than where it stands.
  const struct {
    const char* name;
    std::vector<int> at;
  } songs[] = {
      {"tests/songs/subtractive.song", {0, 40, 400, 1500}},
      {"tests/songs/spectral.song", {30, 700, 2000}},
      {"tests/songs/effects.song", {1, 333, 1200, 3000}},
      {"tests/songs/endless.song", {200, 1000}},
      {"examples/starter.song", {500, 2600, 5100}},
  };
  for (const auto& s : songs) {
    SCOPED_TRACE(s.name);
    const CompileResult source = compileSongFile(std::string(VELLAMORN_SOURCE_DIR) + "/" + s.name);
    ASSERT_TRUE(source.ok) << source.error;
    const SongTables song = source.image.song();
    const PatchTables patch = source.image.patch();
    expectStatesRenderAlike(song, patch, s.at, 40);
  }
}

TEST(SynthState, ALoadedStateRendersTheBuiltInSongOnAnyNumberOfThreads) {
  // Into the first theme, the bass's entry, the climax; the saving synth
  // renders its channels side by side, the loading one in order.
  expectStatesRenderAlike(compiledSong(), compiledPatch(), {700, 2400, 5600}, 30, 2);
}

TEST(SynthState, AnEarlierStateLoadedIntoASynthFurtherOnRendersAsFromThere) {
  // The live player loads a state into whatever synth the audio side gave
  // back, which may stand anywhere in the song, later or earlier.
  for (const char* name : {"examples/starter.song", "tests/songs/effects.song", "tests/songs/spectral.song"}) {
    SCOPED_TRACE(name);
    const CompileResult source = compileSongFile(std::string(VELLAMORN_SOURCE_DIR) + "/" + name);
    ASSERT_TRUE(source.ok) << source.error;
    const SongTables song = source.image.song();
    const PatchTables patch = source.image.patch();
    SynthPair pair(song, patch);
    Synth& a = pair.a;
    Synth& b = pair.b;
    SampleBuffer* outputsA = pair.outputsA;
    SampleBuffer* outputsB = pair.outputsB;
    // Three states, each further in; b renders 1500 blocks on before each.
    for (const int at : {0, 90, 700}) {
      SCOPED_TRACE(at);
      StateArchive archive;
      for (int k = 0; k < at; ++k) a.renderMix();
      archive.beginSave();
      a.state(archive);
      const Rendered expected = renderBlocks(a, outputsA, 60);
      renderBlocks(b, outputsB, 1500);  // b is far ahead of every state
      archive.beginLoad();
      b.state(archive);
      ASSERT_TRUE(archive.intact());
      const Rendered got = renderBlocks(b, outputsB, 60);
      ASSERT_EQ(got.frames, expected.frames);
      ASSERT_EQ(got.channels, expected.channels);
    }
  }
}

TEST(SynthState, AStateLoadedIntoAnythingElseIsNotIntact) {
  StateArchive archive;
  archive.beginSave();
  std::int32_t x = 7;
  archive.value(x);
  archive.beginLoad();
  std::int64_t wider = 0;
  archive.value(wider);
  EXPECT_FALSE(archive.intact());
  archive.beginLoad();
  std::int16_t narrower = 0;
  archive.value(narrower);
  EXPECT_FALSE(archive.intact());
}

}  // namespace
}  // namespace vellamorn
