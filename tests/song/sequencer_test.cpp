#include "song/sequencer.h"

#include <bit>
#include <cstdint>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "engine/channel.h"
#include "engine/voice.h"
#include "engine/synth.h"
#include "song/song_image.h"
#include "tests/engine/fixture_devices.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

// Empties the channel's queue by executing it. The quiet channels hold no
// devices, so their notes and parameter changes reach nothing audible.
void drain(Channel& channel) { channel.executeCommands(); }

// Fourteen channels that receive events and never render; every call hands
// them back with empty queues.
Channel* const* quietChannels() {
  static Channel* channels[kTrackCount] = {};
  if (!channels[0]) {
    // They live as long as the test program, like the synthesizer's own.
    for (Channel*& c : channels) c = testing::makeChannel().release();
  }
  for (Channel* c : channels) drain(*c);
  return channels;
}

// A song built entry by entry: patterns hold (delta, word) entries; orders
// default to the empty pattern.
struct SongBuilder {
  SongImage image;
  explicit SongBuilder(std::int32_t positions = 45) {
    image.orderPositions = positions;
    image.orders.assign(kTrackCount * positions, 0);
    image.patternSizes = {0};
    image.songTempo = 427.0f;
    image.rowsPerPattern = 128;
  }
  SongBuilder& pattern(std::vector<std::pair<std::uint8_t, std::uint32_t>> entries) {
    image.patternSizes.push_back(static_cast<std::int32_t>(entries.size()));
    for (auto [delta, word] : entries) {
      image.eventTimes.push_back(delta);
      image.eventWords.push_back(word);
    }
    return *this;
  }
  SongBuilder& order(int track, int position, std::uint8_t pattern) {
    image.orders[track * image.orderPositions + position] = pattern;
    return *this;
  }
};

constexpr std::uint32_t noteOn(int note, int velocity) { return 0x900000u | note << 8 | velocity; }
constexpr std::uint32_t noteOff(int note) { return 0x800000u | note << 8; }

std::vector<Command> queued(const Channel& channel) {
  std::vector<Command> commands;
  for (std::int32_t i = 0; i < channel.queue().count(); ++i) commands.push_back(channel.queue().record(i));
  return commands;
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
    for (int t = 0; t < kTrackCount; ++t) drain(*quietChannels()[t]);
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

TEST(RowClock, ThePositionAfterTheNextStepIsForetoldExactly) {
  // Over the song and past its end, at two tempos: the forecast made before
  // each step is the position that step leaves, so a render can stop just
  // short of the block in which a position begins.
  for (const float tempo : {427.0f, 120.0f}) {
    SongBuilder b(6);
    b.image.songTempo = tempo;
    b.image.rowsPerPattern = 16;
    const SongTables song = b.image.song();
    Sequencer s(song);
    s.prepareSong(quietChannels());
    int changes = 0;
    for (int block = 0; block < 3000; ++block) {
      const std::int32_t forecast = s.positionAfterNextStep();
      const std::int32_t before = s.songPosition;
      s.sequencerStep();
      ASSERT_EQ(forecast, s.songPosition) << "tempo " << tempo << " block " << block;
      changes += s.songPosition != before;
    }
    EXPECT_GE(changes, 8) << tempo;
  }
}

TEST(Dispatch, ARowsEventsArePushedInTheBlockInWhichTheRowBegins) {
  // Track 3 plays at rows 0, 1 and 3, which begin in blocks 1, 7 and 19.
  SongBuilder song;
  song.pattern({{0, noteOn(40, 100)}, {1, noteOff(40)}, {2, noteOn(41, 90)}}).order(3, 0, 1);
  Channel* const* channels = quietChannels();
  const SongTables tables = song.image.song();
  Sequencer s(tables);
  s.prepareSong(channels);
  std::vector<int> pushBlocks;
  for (int block = 1; block <= 24; ++block) {
    s.sequencerStep();
    for (int t = 0; t < kTrackCount; ++t) {
      if (t != 3) {
        ASSERT_EQ(channels[t]->queue().count(), 0) << "track " << t;
      }
    }
    if (channels[3]->queue().count() > 0) {
      pushBlocks.push_back(block);
      ASSERT_EQ(channels[3]->queue().count(), 1);
      drain(*channels[3]);
    }
  }
  EXPECT_EQ(pushBlocks, (std::vector<int>{1, 7, 19}));
}

TEST(Dispatch, ARowsEventsAreExecutedByTheirChannelInThatSameBlock) {
  const CompileResult source = compileSong(R"(
tempo 427
rows 128
instrument 0 test
  voice 32 mixer
  channel 0 voicebus
  channel 29 gain
    in 0 <- 0.0
track 0
  order 1 0*44
  pattern 1
    1 C-4
)",
                                           "test.song");
  ASSERT_TRUE(source.ok) << source.error;
  const SongTables song = source.image.song();
  const PatchTables patch = source.image.patch();
  Synth synth(song, patch, builtinDevices());
  synth.startUp();
  std::int16_t out[kBlockFrames * 2];
  const Voice& voice = synth.channel(0).voice(0);
  for (int block = 1; block <= 6; ++block) synth.renderBlock(out);
  EXPECT_FALSE(voice.isHeld());
  synth.renderBlock(out);  // row 1 begins in block 7
  EXPECT_TRUE(voice.isHeld());
  EXPECT_EQ(voice.note(), 60);
  EXPECT_EQ(synth.channel(0).queue().count(), 0);
}

TEST(Dispatch, AParameterEventPushesOneSetParamAndSkipsItsValueEntry) {
  // The value's bits read like a note-on of note 60 and must never count as one.
  const std::uint32_t valueBits = noteOn(60, 127);
  SongBuilder song;
  song.pattern({{0, 0x80000000u | 1010020u}, {0, valueBits}, {0, noteOff(61)}}).order(0, 0, 1);
  const SongTables tables = song.image.song();
  Sequencer s(tables);
  Channel* const* channels = quietChannels();
  s.prepareSong(channels);
  s.sequencerStep();
  const std::vector<Command> commands = queued(*channels[0]);
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].kind, CommandKind::SetParam);
  EXPECT_EQ(commands[0].address, 1010020);
  EXPECT_EQ(std::bit_cast<std::uint32_t>(commands[0].value), valueBits);
  EXPECT_EQ(commands[1].kind, CommandKind::NoteOff);
  EXPECT_EQ(commands[1].note, 61);
  EXPECT_EQ(s.trackCursor[0], 3);
}

TEST(Dispatch, EventsOfOneRowArriveInTableOrderAndUnknownStatusesAreConsumed) {
  SongBuilder song;
  song.pattern({{0, noteOff(50)}, {0, noteOn(50, 64)}, {0, 0x00A01234u}, {0, noteOn(52, 1)}, {0, noteOff(52)}})
      .order(5, 0, 1);
  const SongTables tables = song.image.song();
  Sequencer s(tables);
  Channel* const* channels = quietChannels();
  s.prepareSong(channels);
  s.sequencerStep();
  const std::vector<Command> c = queued(*channels[5]);
  ASSERT_EQ(c.size(), 4u);
  EXPECT_EQ(c[0].kind, CommandKind::NoteOff);
  EXPECT_EQ(c[0].note, 50);
  EXPECT_EQ(c[1].kind, CommandKind::NoteOn);
  EXPECT_EQ(c[1].note, 50);
  EXPECT_EQ(c[1].velocity, 64);
  EXPECT_EQ(c[2].kind, CommandKind::NoteOn);
  EXPECT_EQ(c[2].note, 52);
  EXPECT_EQ(c[2].velocity, 1);
  EXPECT_EQ(c[3].kind, CommandKind::NoteOff);
  EXPECT_EQ(s.trackCursor[5], 5);
}

TEST(Dispatch, AnOrderEntryOfZeroIsSilentEvenWherePatternOneStartsAtTheSameEntry) {
  // Pattern 0 is empty, so its start is also pattern 1's first entry: the
  // silent track must stop at the empty pattern's size, not at the events.
  SongBuilder song;
  song.pattern({{0, noteOn(60, 127)}}).order(0, 1, 1);
  song.image.rowsPerPattern = 1;  // one row per position
  const SongTables tables = song.image.song();
  Sequencer s(tables);
  Channel* const* channels = quietChannels();
  s.prepareSong(channels);
  EXPECT_EQ(s.trackCursor[0], 0);
  for (int block = 1; block <= 6; ++block) {
    s.sequencerStep();
    ASSERT_EQ(channels[0]->queue().count(), 0) << "block " << block;
  }
  s.sequencerStep();  // position 1 begins in block 7
  EXPECT_EQ(s.songPosition, 1);
  EXPECT_EQ(channels[0]->queue().count(), 1);
}

TEST(Dispatch, NothingIsDispatchedAfterTheSongsLastPosition) {
  for (const std::int32_t positions : {1, 3, 45, 255}) {
    SCOPED_TRACE(positions);
    SongBuilder song(positions);
    song.pattern({{0, noteOn(60, 127)}, {0, noteOff(60)}});
    for (int p = 0; p < positions; ++p) song.order(13, p, 1);
    song.image.rowsPerPattern = 1;
    const SongTables tables = song.image.song();
    Sequencer s(tables);
    Channel* const* channels = quietChannels();
    s.prepareSong(channels);
    int notes = 0;
    int notesAfterTheSong = 0;
    for (int block = 0; block < 7 * (2 * positions + 10); ++block) {
      s.sequencerStep();
      for (const Command& c : queued(*channels[13])) {
        if (c.kind == CommandKind::NoteOn) (s.songPosition < positions ? notes : notesAfterTheSong)++;
      }
      drain(*channels[13]);
      if (s.songPosition >= positions) {
        ASSERT_FALSE(s.eventsPending()) << "block " << block;
      }
    }
    EXPECT_GT(s.songPosition, 2 * positions);
    EXPECT_EQ(notes, positions);
    EXPECT_EQ(notesAfterTheSong, 0);
  }
}

TEST(Dispatch, EventsLateInTheLastPositionArePlayedAndPendingUntilThen) {
  // Track 2 plays a note at row 120 of 128 in the last position, track 9 one
  // at row 5 of every position: the last position has events pending until
  // row 120 begins, and none after.
  for (const std::int32_t positions : {1, 3}) {
    SCOPED_TRACE(positions);
    SongBuilder song(positions);
    song.pattern({{120, noteOn(64, 100)}}).pattern({{5, noteOff(40)}});
    song.order(2, positions - 1, 1);
    for (int p = 0; p < positions; ++p) song.order(9, p, 2);
    const SongTables tables = song.image.song();
    Sequencer s(tables);
    Channel* const* channels = quietChannels();
    s.prepareSong(channels);
    int lateNotes = 0;
    std::int64_t lastPendingRow = -1;
    for (int block = 0; block < 800 * (positions + 1); ++block) {
      s.sequencerStep();
      const std::vector<Command> late = queued(*channels[2]);
      for (const Command& c : late) {
        ASSERT_EQ(c.kind, CommandKind::NoteOn);
        ++lateNotes;
        EXPECT_EQ(s.songPosition, positions - 1);
        EXPECT_EQ(s.rowCounter, 120);
      }
      drain(*channels[2]);
      drain(*channels[9]);
      if (s.eventsPending()) lastPendingRow = std::int64_t(s.songPosition) * 128 + s.rowCounter;
    }
    EXPECT_EQ(lateNotes, 1);
    // Pending through row 119 of the last position: the row before the note.
    EXPECT_EQ(lastPendingRow, std::int64_t(positions - 1) * 128 + 119);
  }
}

TEST(Foresight, EachValueTheTracksPatternsSetReachesItsDevicesOnceBeforePlay) {
  // Track 0 plays pattern 1 twice and pattern 2 once; pattern 3 is track 1's
  // only. Channel 0's devices hear every value of patterns 1 and 2, once per
  // pattern, and nothing is queued or set.
  constexpr std::uint32_t kParam = 0x80000000u;
  SongBuilder song(4);
  song.pattern({{0, kParam | 1002010u}, {0, std::bit_cast<std::uint32_t>(1.0f)}, {0, noteOn(60, 100)}})
      .pattern({{2, kParam | 2040u}, {0, std::bit_cast<std::uint32_t>(4.0f)},
                {1, kParam | 2020030u}, {0, std::bit_cast<std::uint32_t>(3.0f)}})
      .pattern({{0, kParam | 1002010u}, {0, std::bit_cast<std::uint32_t>(9.0f)}})
      .order(0, 0, 1)
      .order(0, 1, 2)
      .order(0, 3, 1)
      .order(1, 2, 3);
  const SongTables tables = song.image.song();
  Channel* channels[kTrackCount];
  std::vector<testing::ChannelPtr> owned;
  for (Channel*& c : channels) c = owned.emplace_back(testing::makeChannel()).get();
  std::vector<std::string> log;
  testing::putDevice<testing::TestProbe>(channels[0]->audioDevices(), 2, testing::TestProbe::info(), false, &log, "c2");
  for (Voice* v : testing::voicesOf(*channels[0])) {
    testing::putDevice<testing::TestProbe>(v->audioDevices(), 2, testing::TestProbe::info(), true, &log, "v2");
    testing::putDevice<testing::TestProbe>(v->modulators(), 20, testing::TestProbe::info(), true, &log, "m20");
  }
  Sequencer s(tables);
  s.prepareSong(channels);
  s.foreseeParams();

  std::vector<std::string> expected = {"c2 foresee 1 1.000000"};
  for (int i = 0; i < 32; ++i) expected.push_back("v2 foresee 4 4.000000");
  for (int i = 0; i < 32; ++i) expected.push_back("m20 foresee 3 3.000000");
  EXPECT_EQ(log, expected);
  for (Channel* c : channels) EXPECT_EQ(c->queue().count(), 0);
}

}  // namespace
}  // namespace vellamorn
