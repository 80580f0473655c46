// Rendering never allocates: everything a song needs is built while its
// instruments are, so a render cannot stall on the heap or fail half-way.
// The test program counts every operator new and every block of the
// engine's allocator; a render of songs that use every device type must not
// move either count.
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <new>
#include <string>

#include "core/memory.h"
#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tools/songc/song_compiler.h"

namespace {
std::atomic<std::size_t> newCalls{0};
}  // namespace

void* operator new(std::size_t bytes) {
  newCalls.fetch_add(1, std::memory_order_relaxed);
  if (void* p = std::malloc(bytes == 0 ? 1 : bytes)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t bytes) { return operator new(bytes); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace vellamorn {
namespace {

struct Counts {
  std::size_t news;
  std::size_t blocks;
};
Counts counts() { return {newCalls.load(), allocationCount()}; }

TEST(RenderAllocation, RenderingTheTestSongsAllocatesNothing) {
  // Between them they play every device type, voice stealing, glides and
  // the effects' tempo-locked delays.
  for (const char* name : {"subtractive.song", "spectral.song", "effects.song"}) {
    SCOPED_TRACE(name);
    const CompileResult source = compileSongFile(std::string(VELLAMORN_SOURCE_DIR) + "/tests/songs/" + name);
    ASSERT_TRUE(source.ok) << source.error;
    const SongTables song = source.image.song();
    const PatchTables patch = source.image.patch();
    Synth synth(song, patch, builtinDevices());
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
