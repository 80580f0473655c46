// Rendering never allocates: everything a song needs is built while its
// instruments are, so a render cannot stall on the heap or fail half-way.
// The test program counts every operator new (tests/support/tracked_new.h)
// and every block of the engine's allocator; a render of songs that use
// every device type must not move either count.
#include <cstdint>
#include <gtest/gtest.h>
#include <new>
#include <string>
#include <utility>

#include "core/memory.h"
#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tests/support/tracked_new.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

struct Counts {
  std::size_t news;
  std::size_t blocks;
};
Counts counts() { return {testing::newCallCount(), allocationCount()}; }

TEST(RenderAllocation, RenderingTheTestSongsAllocatesNothing) {
  // Between them they play every device type, voice stealing, glides and
  // the effects' tempo-locked delays; on one thread and side by side on two.
  for (const auto& [name, threads] : {std::pair{"subtractive.song", 1}, std::pair{"spectral.song", 1},
                                     std::pair{"effects.song", 1}, std::pair{"effects.song", 2}}) {
    SCOPED_TRACE(::testing::Message() << name << " on " << threads << " threads");
    const CompileResult source = compileSongFile(std::string(VELLAMORN_SOURCE_DIR) + "/tests/songs/" + name);
    ASSERT_TRUE(source.ok) << source.error;
    const SongTables song = source.image.song();
    const PatchTables patch = source.image.patch();
    Synth synth(song, patch, builtinDevices());
    synth.setThreads(threads);
    synth.startUp();

    std::int16_t block[kBlockFrames * 2];
    const Counts before = counts();
    // Their notes and tails fall in the first twenty seconds.
    for (int k = 0; k < 3500; ++k) synth.renderBlock(block);
    const Counts after = counts();
    EXPECT_EQ(after.news, before.news);
    EXPECT_EQ(after.blocks, before.blocks);
  }
}

TEST(RenderAllocation, TheCountersSeeAnAllocation) {
  const Counts before = counts();
  void* object = ::operator new(sizeof(int));
  freeBlock(allocZeroed(16));
  const Counts after = counts();
  ::operator delete(object);
  EXPECT_GT(after.news, before.news);
  EXPECT_EQ(after.blocks, before.blocks + 1);
}

}  // namespace
}  // namespace vellamorn
