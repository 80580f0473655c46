// Pins every rendered sample: the built-in song and each song in tests/songs
// are rendered in process, block by block, and a hash of their 16-bit frames
// is compared with the value recorded when the engine's arithmetic was last
// checked by ear and by measurement. A change of structure that keeps the
// sound must keep these hashes; a change of sound must say so here. Each
// song renders on one, two and four threads, which must give the same
// samples, and the engine's count of each block's noise values must hold.
//
// This program fills every object it creates with `new` with a byte pattern
// (tests/support/tracked_new.h), so the same hashes also show that no device
// or engine object relies on zero-filled memory.
#include <cstdint>
#include <gtest/gtest.h>
#include <string>

#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

struct RenderHash {
  std::uint64_t hash = 1469598103934665603ull;  // FNV-1a, 64 bits
  std::int64_t blocks = 0;
  std::int64_t noiseCountMisses = 0;
};

// Renders until the song ends, or `maxBlocks` blocks for a song that never
// does.
RenderHash renderAndHash(const SongTables& song, const PatchTables& patch, std::int64_t maxBlocks, int threads) {
  Synth synth(song, patch, builtinDevices());
  synth.setThreads(threads);
  synth.startUp();
  RenderHash r;
  std::int16_t block[kBlockFrames * 2];
  do {
    synth.renderBlock(block);
    for (std::int16_t s : block) {
      const auto u = static_cast<std::uint16_t>(s);
      r.hash = (r.hash ^ (u & 0xFFu)) * 1099511628211ull;
      r.hash = (r.hash ^ (u >> 8)) * 1099511628211ull;
    }
    ++r.blocks;
  } while (synth.keepPlaying() && r.blocks < maxBlocks);
  r.noiseCountMisses = synth.noiseCountMisses();
  return r;
}

constexpr int kThreadCounts[] = {1, 2, 4};

RenderHash renderSongFile(const std::string& name, std::int64_t maxBlocks, int threads) {
  const CompileResult source = compileSongFile(std::string(VELLAMORN_TEST_SONGS) + "/" + name);
  EXPECT_TRUE(source.ok) << source.error;
  static SongTables song;
  static PatchTables patch;
  song = source.image.song();
  patch = source.image.patch();
  return renderAndHash(song, patch, maxBlocks, threads);
}

// Ten seconds of a song that never ends.
constexpr std::int64_t kEndlessBlocks = 1723;
constexpr std::int64_t kNoLimit = INT64_MAX;

TEST(RenderHash, TheBuiltInSongRendersTheSameSamples) {
  for (const int threads : kThreadCounts) {
    SCOPED_TRACE(threads);
    const RenderHash r = renderAndHash(compiledSong(), compiledPatch(), kNoLimit, threads);
    EXPECT_EQ(r.blocks, 34736);
    EXPECT_EQ(r.hash, 12843228699550554991ull);
    EXPECT_EQ(r.noiseCountMisses, 0);
  }
}

TEST(RenderHash, EachTestSongRendersTheSameSamples) {
  struct Case {
    const char* song;
    std::int64_t maxBlocks;
    std::int64_t blocks;
    std::uint64_t hash;
  };
  const Case cases[] = {
      {"subtractive.song", kNoLimit, 34082, 9001323855557606123ull},
      {"spectral.song", kNoLimit, 34082, 16115324354169687715ull},
      {"effects.song", kNoLimit, 34082, 6218591833646413188ull},
      {"endless.song", kEndlessBlocks, 1723, 3325945819707819959ull},
  };
  for (const Case& c : cases) {
    for (const int threads : kThreadCounts) {
      SCOPED_TRACE(std::string(c.song) + " on " + std::to_string(threads) + " threads");
      const RenderHash r = renderSongFile(c.song, c.maxBlocks, threads);
      EXPECT_EQ(r.blocks, c.blocks);
      EXPECT_EQ(r.hash, c.hash);
      EXPECT_EQ(r.noiseCountMisses, 0);
    }
  }
}

}  // namespace
}  // namespace vellamorn
