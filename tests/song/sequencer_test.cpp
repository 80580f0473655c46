#include "song/sequencer.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "engine/channel.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

// Channels that receive the compiled-in song's events and never render.
Channel* const* quietChannels() {
  static Channel* channels[kTrackCount] = {};
  if (!channels[0]) {
    for (Channel*& c : channels) c = testing::makeChannel();
  }
  for (Channel* c : channels) c->queue.count = 0;
  return channels;
}

TEST(RowClock, SamplesPerRowIsPinnedToItsSinglePrecisionValue) {
  EXPECT_EQ(std::bit_cast<std::uint32_t>(samplesPerRow), 0x44C1A5C5u);
  EXPECT_FLOAT_EQ(samplesPerRow, 1549.1803f);
}

TEST(RowClock, RowsBeginInTheBlockDuringWhichTheirTimeFalls) {
  Sequencer s;
  s.prepareSong(quietChannels());
  std::vector<int> rowStartBlocks;
  for (int block = 1; block <= 19; ++block) {
    const int before = s.rowCounter;
    s.sequencerStep();
    if (block == 1) {
      EXPECT_EQ(s.sampleAccumulator, 256.0f);
    }
    if (s.rowCounter != before) {
      rowStartBlocks.push_back(block);
      if (s.rowCounter == 1) {
        EXPECT_FLOAT_EQ(s.sampleAccumulator, 242.8197f);
      }
    }
  }
  EXPECT_EQ(rowStartBlocks, (std::vector<int>{7, 13, 19}));
}

TEST(RowClock, PositionsAdvanceEvery128RowsAndKeepGoingAfterTheSong) {
  Sequencer s;
  s.prepareSong(quietChannels());
  long blocks = 0;
  int previousRow = 0;
  // Row R (counting over the whole song) begins in the first block n with
  // 256 n > R * samplesPerRow, up to the rounding of the float accumulator.
  while (s.songPosition < 46) {
    s.sequencerStep();
    ++blocks;
    const long row = long(s.songPosition) * 128 + s.rowCounter;
    ASSERT_LE(row - previousRow, 1) << "at most one row per block";
    if (row != previousRow) {
      const double exactBlock = double(row) * double(samplesPerRow) / 256.0;
      ASSERT_NEAR(double(blocks), exactBlock, 2.0) << "row " << row;
    }
    previousRow = int(row);
  }
  EXPECT_EQ(s.rowCounter, 0);
  // 46 patterns of 128 rows at 1549.18 samples: about 35486 blocks.
  EXPECT_NEAR(double(blocks), 46 * 128 * 1549.1803 / 256.0, 2.0);
}

}  // namespace
}  // namespace vellamorn
