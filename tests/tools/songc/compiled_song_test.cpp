// The tables the build generates from song/vellamorn.song: the rows and the
// instrument that the song is known by.
#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <vector>

#include "song/patch_tables.h"
#include "song/song_tables.h"

namespace vellamorn {
namespace {

// Patterns lie back to back in eventWords and eventTimes, so a pattern's first event index is the
// sum of the sizes before it; pattern 1 starts at patternSizes[0], which is 0.
std::int32_t patternStart(const SongTables& song, int pattern) {
  std::int32_t start = 0;
  for (int k = 0; k < pattern; ++k) start += song.patternSizes[k];
  return start;
}

TEST(CompiledSong, TempoRowsAndTrackZerosOrderList) {
  const SongTables& song = compiledSong();
  EXPECT_EQ(song.songTempo, 427.0f);
  EXPECT_EQ(song.rowsPerPattern, 128);
  ASSERT_EQ(song.orderPositions, 45);
  // Pattern 0 holds no events, so the order positions that name it play nothing on this track.
  EXPECT_EQ(song.patternSizes[0], 0);
  const std::vector<int> opening(song.orders, song.orders + 12);
  EXPECT_EQ(opening, (std::vector<int>{0, 0, 0, 0, 0, 1, 2, 2, 2, 2, 2, 3}));
  const std::vector<int> ending(song.orders + 41, song.orders + 45);
  EXPECT_EQ(ending, (std::vector<int>{12, 13, 14, 0}));
  // Track 0 plays patterns 1-14 only.
  for (int p = 0; p < song.orderPositions; ++p) EXPECT_LE(song.orders[p], 14);
}

TEST(CompiledSong, PatternOneOpensWithItsSixEntries) {
  const SongTables& song = compiledSong();
  // Checked first so that index 14, read in the next test, lies within the patterns.
  ASSERT_GT(song.patternCount, 14);
  EXPECT_EQ(song.patternSizes[1], 22);
  const std::int32_t start = patternStart(song, 1);
  const std::uint32_t words[] = {0x0090247Fu, 0x800F6964u, 0x4171E3C8u, 0x00802400u, 0x0090307Fu, 0x00803000u};
  const std::uint8_t times[] = {0, 0, 0, 4, 8, 4};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(song.eventWords[start + i], words[i]) << i;
    EXPECT_EQ(song.eventTimes[start + i], times[i]) << i;
  }
  // The times of all 22 events must sum to no more than row 127 of the 128-row pattern, so each
  // time counts rows from the event before; the six above fall on rows 0, 0, 0, 4, 12 and 16.
  int rows = 0;
  for (int i = 0; i < 22; ++i) rows += song.eventTimes[start + i];
  EXPECT_LE(rows, 127);
}

TEST(CompiledSong, PatternFourteenReleasesNote62AtRowZero) {
  const SongTables& song = compiledSong();
  ASSERT_EQ(song.patternSizes[14], 1);
  const std::int32_t start = patternStart(song, 14);
  EXPECT_EQ(song.eventWords[start], 0x00803E00u);
  EXPECT_EQ(song.eventTimes[start], 0);
}

TEST(CompiledPatch, ChannelZeroIsTheWorkedExample) {
  const PatchTables& patch = compiledPatch();
  EXPECT_EQ(std::vector<int>(patch.patchCounts, patch.patchCounts + 4), (std::vector<int>{5, 6, 2, 1}));
  // Four bytes for each voice, channel and settings record and five for each modulator: 5×4 + 6×4
  // + 2×5 + 1×4 = 58 bytes, matching the counts above.
  const std::vector<std::uint8_t> records = {
      0, 16, 33, 0,  8, 2, 13, 1,  32, 3, 4, 1,  12, 15, 4, 1,  4, 1, 6, 1,            // voice
      6, 1, 6, 1,  13, 10, 6, 1,  10, 15, 4, 1,  29, 5, 1, 1,  17, 12, 11, 1,  0, 4, 0, 0,  // channel
      16, 1, 8, 0, 1,  4, 0, 8, 0, 2,                                                 // modulators
      0, 255, 4, 0};                                                                  // settings
  // Guards the comparison below from reading past the table's end.
  ASSERT_GE(patch.deviceBytes, int(records.size()));
  EXPECT_EQ(std::vector<std::uint8_t>(patch.deviceRecords, patch.deviceRecords + records.size()), records);

  // Inputs as (input, source slot, source output), in record order.
  const std::uint8_t connections[][3] = {{0, 4, 0},  {1, 12, 0}, {0, 8, 0},  {0, 0, 0}, {0, 0, 0},
                                         {0, 10, 0}, {0, 6, 0},  {0, 17, 0}, {0, 13, 0}};
  for (int k = 0; k < 9; ++k) {
    const std::uint8_t* c = patch.connectionRecords + k * kConnectionBytes;
    EXPECT_EQ(c[kConnectionInput], connections[k][0]) << k;
    EXPECT_EQ(c[kConnectionSourceSlot], connections[k][1]) << k;
    EXPECT_EQ(c[kConnectionSourceOutput], connections[k][2]) << k;
  }

  ASSERT_GE(patch.routeCount, 3);
  EXPECT_EQ(patch.routeRecords[0].target, 4001);
  EXPECT_EQ(patch.routeRecords[0].amount, 26.88f);
  EXPECT_EQ(patch.routeRecords[1].target, 1006001);
  EXPECT_EQ(patch.routeRecords[1].amount, 49.92f);
  EXPECT_EQ(patch.routeRecords[2].target, 32002);
  EXPECT_EQ(patch.routeRecords[2].amount, 4.24f);

  // The settings follow the 104 values of the thirteen devices.
  const float* settings = patch.paramValues + 104;
  // The thirteen devices are the 5 + 6 + 2 of the first three groups, and 104 values for them is
  // eight each.
  EXPECT_EQ(settings[0], 1.0f);
  EXPECT_EQ(settings[1], 0.0581803f);
  EXPECT_EQ(settings[2], 0.750778f);
  EXPECT_EQ(settings[3], 64.0f);
}

TEST(CompiledPatch, EveryChannelHasItsFrameAndFourSettings) {
  const PatchTables& patch = compiledPatch();
  // record walks every channel's groups in order, stepping by the modulator size in group 2 and
  // the plain size elsewhere; landing exactly on deviceBytes at the end shows that counts and
  // sizes account for every byte.
  const std::uint8_t* record = patch.deviceRecords;
  for (int c = 0; c < kPatchChannelCount; ++c) {
    SCOPED_TRACE(c);
    bool voiceOutput = false, voiceBus = false, channelOutput = false;
    for (int j = 0; j < 4; ++j) {
      // patchCounts holds four counts per channel, so index c * 4 + 3 is the settings group, which
      // must have exactly one record.
      ASSERT_EQ(patch.patchCounts[c * 4 + 3], 1);
      for (int n = 0; n < patch.patchCounts[c * 4 + j]; ++n) {
        const int slot = record[kRecordSlot];
        const int type = record[kRecordType];
        // Each flag latches once any record of the channel matches, so order within a group does
        // not matter; all three must be found by the end.
        voiceOutput = voiceOutput || (j == 0 && slot == 32 && type == 3);
        voiceBus = voiceBus || (j == 1 && slot == 0 && type == 4);
        channelOutput = channelOutput || (j == 1 && slot == 29 && type == 5);
        if (j == 3) {
          EXPECT_EQ(slot, 0);
          EXPECT_EQ(type, 255);
          EXPECT_EQ(record[kRecordParamCount], 4);
          EXPECT_EQ(record[kRecordConnectionCount], 0);
        }
        record += j == 2 ? kModulatorRecordBytes : kRecordBytes;
      }
    }
    EXPECT_TRUE(voiceOutput && voiceBus && channelOutput);
  }
  EXPECT_EQ(record, patch.deviceRecords + patch.deviceBytes);
}

}  // namespace
}  // namespace vellamorn
