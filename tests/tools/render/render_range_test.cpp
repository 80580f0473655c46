/*
 * Checks how the render tool limits output to a range of the song. parseSongPoint reads a bare
 * integer as an order position and any time as a frame at 44100 a second; rangeProblem refuses
 * ranges the song cannot play, placing positions by tempo and rows through estimatedFrame.
 * RenderRange then trims each rendered block to the range and says when rendering may stop, driven
 * here by renderRange over a model song of 256-frame blocks.
 */
#include "tools/render/render_range.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace vellamorn {
namespace {

// Worked values: 75.5 is 75.5 × 44100 = 3329550 frames and 0:00.001 is 44.1, rounded to 44;
// minutes need two-digit seconds below 60, an s suffix fits only a plain number, and exponents are
// refused.
TEST(SongPoint, ReadsPositionsAndTimesAndRefusesTheRest) {
  using Kind = SongPoint::Kind;
  struct Case {
    const char* text;
    std::optional<SongPoint> point;
  };
  const Case cases[] = {
      {"0", SongPoint{Kind::kPosition, 0}},
      {"12", SongPoint{Kind::kPosition, 12}},
      {"75.5", SongPoint{Kind::kFrame, 3329550}},
      {"0.5", SongPoint{Kind::kFrame, 22050}},
      {".25", SongPoint{Kind::kFrame, 11025}},
      {"1:15", SongPoint{Kind::kFrame, 75 * 44100}},
      {"1:15.5", SongPoint{Kind::kFrame, 3329550}},
      {"0:00.001", SongPoint{Kind::kFrame, 44}},  // 44.1 frames, rounded
      {"3:05.250", SongPoint{Kind::kFrame, 185 * 44100 + 11025}},
      {"", std::nullopt},
      {"-1", std::nullopt},
      {"1:75", std::nullopt},
      {"1:5", std::nullopt},
      {"1:05:00", std::nullopt},
      {":30", std::nullopt},
      {"1.2.3", std::nullopt},
      {".", std::nullopt},
      {"1e3", std::nullopt},
      {"abc", std::nullopt},
      // Seconds say so; a bare integer stays a position.
      {"12s", SongPoint{Kind::kFrame, 12 * 44100}},
      {"8.5s", SongPoint{Kind::kFrame, 374850}},
      {"s", std::nullopt},
      {".s", std::nullopt},
      {"8ss", std::nullopt},
      {"1:15s", std::nullopt},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<SongPoint> point = parseSongPoint(c.text, error);
    if (!c.point) {
      EXPECT_FALSE(point) << c.text;
      // A refusal quotes the text it could not read.
      EXPECT_NE(error.find(std::string("'") + c.text + "'"), std::string::npos) << error;
      continue;
    }
    ASSERT_TRUE(point) << c.text << ": " << error;
    EXPECT_EQ(point->kind, c.point->kind) << c.text;
    EXPECT_EQ(point->value, c.point->value) << c.text;
  }
}

TEST(SongPoint, ARangeTheSongCannotPlaySaysWhatWasMeant) {
  // Per the expected messages, a song of 4 order positions, here at tempo 120 with 64 rows; only
  // the counts and timing are filled.
  const SongTables song{nullptr, 4, nullptr, nullptr, nullptr, 0, 0, 120.0f, 64};
  using Kind = SongPoint::Kind;
  struct Case {
    std::optional<SongPoint> start, end;
    const char* startText;
    const char* endText;
    std::string problem;
  } const cases[] = {
      {SongPoint{Kind::kPosition, 8}, std::nullopt, "8", "",
       "--start: the song has order positions 0-3 (4: its last one's end); did you mean 8s?"},
      {std::nullopt, SongPoint{Kind::kPosition, 9}, "", "9",
       "--end: the song has order positions 0-3 (4: its last one's end); did you mean 9s?"},
      {std::nullopt, SongPoint{Kind::kPosition, 0}, "", "0",
       "--end 0 is the song's very start: nothing lies before it"},
      {std::nullopt, SongPoint{Kind::kFrame, 0}, "", "0s", "--end 0s is the song's very start: nothing lies before it"},
      {SongPoint{Kind::kPosition, 2}, SongPoint{Kind::kPosition, 1}, "2", "1", "--start 2 is not before --end 1"},
      {SongPoint{Kind::kPosition, 4}, std::nullopt, "4", "", ""},
      {SongPoint{Kind::kFrame, 8 * 44100}, SongPoint{Kind::kPosition, 2}, "8s", "2", ""},
  };
  // Position 4 is accepted as the last one's end; the 8s start passes before position 2 because
  // position 2 is estimated at 2 × 352800 = 705600 frames.
  for (const Case& c : cases) EXPECT_EQ(rangeProblem(c.start, c.end, song, c.startText, c.endText), c.problem);
  EXPECT_EQ(emptyRangeText("", "0:00.001"), "nothing lies before --end 0:00.001");
  EXPECT_EQ(emptyRangeText("3", "0:20"), "nothing lies between --start 3 and --end 0:20");
  // Only exactly 1 is singular.
  EXPECT_EQ(minutesText(1.0), "1 minute");
  EXPECT_EQ(minutesText(20.0), "20 minutes");
  EXPECT_EQ(minutesText(0.5), "0.5 minutes");
}

TEST(SongPoint, TimesPrintAsAClockDoes) {
  // Without the flag the clock truncates to whole seconds (211 s and 44099 frames is 3:31); with
  // it, milliseconds, so 11025 frames is .250.
  EXPECT_EQ(songTime(0), "0:00");
  EXPECT_EQ(songTime(211 * 44100 + 44099), "3:31");
  EXPECT_EQ(songTime(61 * 44100 + 11025, true), "1:01.250");
}

// The estimates by the song's timing, at tempos the sequencer cannot keep:
// a row shorter than a block lasts a block, and a row of 1e36 frames
// saturates instead of overflowing the frame count (and what prints it).
TEST(SongPoint, EstimatesHoldAtTheTemposBeyondTheSequencer) {
  using Kind = SongPoint::Kind;
  // At tempo 5000 a row of 132.3 frames counts as one 256-frame block, so position 1 of 256 rows
  // lies at 65536; at 1e-30 the estimate saturates at kMaxEstimatedFrames.
  struct Case {
    float tempo;
    std::int32_t rows;
    std::int64_t position;
    std::int64_t frame;
  } const cases[] = {
      {120.0f, 64, 1, 352800},           // 5512.5 frames a row
      {5000.0f, 256, 1, 256 * 256},      // 132.3 frames a row: one block each
      {1e6f, 256, 255, 255LL * 256 * 256},
      {1e-30f, 2, 1, kMaxEstimatedFrames},
      {1e-30f, 256, 255, kMaxEstimatedFrames},
  };
  for (const Case& c : cases) {
    const SongTables song{nullptr, 256, nullptr, nullptr, nullptr, 0, 0, c.tempo, c.rows};
    const std::int64_t frame = estimatedFrame(SongPoint{Kind::kPosition, c.position}, song);
    EXPECT_EQ(frame, c.frame) << c.tempo;
    // Even a saturated estimate must print and must lie after a 1s start.
    EXPECT_FALSE(songTime(frame, true).empty());
    EXPECT_EQ(rangeProblem(SongPoint{Kind::kFrame, 44100}, SongPoint{Kind::kPosition, c.position}, song, "1s", "1"),
              "");
  }
  // Too large clamps to the maximum, negative and NaN to 0.
  EXPECT_EQ(saturatedFrames(1.3e36), kMaxEstimatedFrames);
  EXPECT_EQ(saturatedFrames(-1e30), 0);
  EXPECT_EQ(saturatedFrames(std::nan("")), 0);
  EXPECT_EQ(songTime(kMaxEstimatedFrames), "1702040675:29");
}

// A song of blocks of 256 frames in which position p begins in block 3p.
struct Written {
  // Stays -1 when the range writes nothing.
  std::int64_t first = -1;  // the first frame written
  std::int64_t frames = 0;
  int blocks = 0;  // rendered until the range was done
};

// Plays songBlocks blocks, block b in position b / 3, offering each to the range with its first
// frame and position; the slice gives the offset and count to write, which must follow on from the
// previous write.
Written renderRange(std::optional<SongPoint> start, std::optional<SongPoint> end, int songBlocks = 60) {
  RenderRange range(start, end);
  Written w;
  for (int b = 0; b < songBlocks; ++b) {
    const RenderRange::Slice slice = range.slice(std::int64_t(b) * 256, 256, b / 3);
    if (slice.frames > 0) {
      if (w.first < 0) w.first = std::int64_t(b) * 256 + slice.first;
      EXPECT_EQ(std::int64_t(b) * 256 + slice.first, w.first + w.frames) << "contiguous";
      w.frames += slice.frames;
    }
    w.blocks = b + 1;
    // Asked with the frame after the block: an end at position 5 is only seen once block 15 begins
    // it, so 16 blocks are rendered.
    if (range.done(std::int64_t(b + 1) * 256)) break;
  }
  return w;
}

TEST(RenderRange, CutsAtPositionsAndExactFrames) {
  using Kind = SongPoint::Kind;
  struct Case {
    std::optional<SongPoint> start;
    std::optional<SongPoint> end;
    std::int64_t first;
    std::int64_t frames;
    int blocks;
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, 0, 60 * 256, 60},
      // Position 2 begins in block 6; position 5 in block 15, which is
      // rendered to find that out and not written.
      {SongPoint{Kind::kPosition, 2}, SongPoint{Kind::kPosition, 5}, 6 * 256, 9 * 256, 16},
      // Times cut inside blocks, the end exclusive.
      {SongPoint{Kind::kFrame, 1000}, SongPoint{Kind::kFrame, 1001}, 1000, 1, 4},
      {SongPoint{Kind::kFrame, 300}, SongPoint{Kind::kPosition, 1}, 300, 3 * 256 - 300, 4},
      {SongPoint{Kind::kPosition, 1}, SongPoint{Kind::kFrame, 1024}, 768, 256, 4},
      // An end beyond the song stops at the song's end.
      {SongPoint{Kind::kFrame, 15000}, SongPoint{Kind::kFrame, 10'000'000}, 15000, 60 * 256 - 15000, 60},
      {std::nullopt, SongPoint{Kind::kPosition, 30}, 0, 60 * 256, 60},
      // A start beyond the song: nothing.
      {SongPoint{Kind::kFrame, 60 * 256}, std::nullopt, -1, 0, 60},
      {SongPoint{Kind::kPosition, 20}, std::nullopt, -1, 0, 60},
  };
  // From frame 1000 to 1001 one frame of block 3 is written and done holds right after it; a start
  // at frame 15360, the song's end, writes nothing.
  for (const Case& c : cases) {
    const Written w = renderRange(c.start, c.end);
    EXPECT_EQ(w.first, c.first);
    EXPECT_EQ(w.frames, c.frames);
    EXPECT_EQ(w.blocks, c.blocks);
  }
}

}  // namespace
}  // namespace vellamorn
