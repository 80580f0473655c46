/*
 * Checks layoutView and progressLine, which turn a PlayView snapshot of a playing song into
 * terminal lines, each with a style. Each test starts from the aView fixture, changes a few
 * fields, and compares whole lines or line prefixes for a given width and height. The cases fix
 * the order of the lines: title, position, status, then channels, mix and keys. They also fix how
 * rows are dropped, wrapped or cut as the terminal shrinks, and what the status line reports for
 * seeking, watching, compile errors and warnings.
 */
#include "tools/play/session_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace vellamorn {
namespace {

PlayView aView() {
  PlayView v;
  v.name = "song.song";
  v.credits = "A test";
  v.labels[0] = "bass";
  v.labels[1] = "pad";
  v.labels[2] = "arp";
  v.labels[4] = "kick";
  // Bits 0 to 4 set, so channels 0 to 4 get rows and channel 5, with its bit clear, gets none.
  v.instruments = 0x1F;  // channel 3 has an instrument but no label
  v.positions = 4;
  v.rowsPerPattern = 64;
  v.tempo = 120.0f;
  v.state = PlayState::kPlaying;
  v.position = 1;
  v.row = 12;
  // At 44100 frames per second these are 9 and 32 seconds, which the expected lines show as 0:09
  // of 0:32.
  v.frame = 9 * 44100;
  v.totalFrames = 32 * 44100;
  // Peak and RMS given as linear amplitudes, so the view's conversion back to dB can be checked as
  // -5.5 and -11.5.
  v.channels[0] = {std::pow(10.0f, -5.5f / 20), std::pow(10.0f, -11.5f / 20), 0};
  // An RMS of 0.5 is 20*log10(0.5), about -6.02 dB, which is printed as -6.0 beside CLIP.
  v.channels[2] = {1.0f, 0.5f, 3};   // clipped
  v.mix = {0.7f, 0.3f, 0};
  // Bit 1 mutes channel 1, pad, whose row is then marked M and drawn dim.
  v.muted = 2u;
  return v;
}

std::string rowOf(const std::vector<ViewLine>& lines, const std::string& start) {
  for (const ViewLine& l : lines) {
    // rfind from position 0 can only match at the start, so this is a prefix test. The first
    // matching line wins, and an empty string means no line matched.
    if (l.text.rfind(start, 0) == 0) return l.text;
  }
  return {};
}

// The pointer points into lines and is valid only while that vector lives and is not resized.
const ViewLine* lineOf(const std::vector<ViewLine>& lines, const std::string& start) {
  for (const ViewLine& l : lines) {
    if (l.text.rfind(start, 0) == 0) return &l;
  }
  return nullptr;
}

TEST(SessionView, AWideTerminalShowsEveryChannelWithItsMeterAndTheKeys) {
  const std::vector<ViewLine> lines = layoutView(aView(), 100, 30);
  ASSERT_GE(lines.size(), 12u);
  EXPECT_EQ(lines[0].text, "song.song - A test");
  EXPECT_EQ(lines[0].style, ViewLine::Style::kTitle);
  EXPECT_EQ(lines[1].text, "position 1/4  row 12/64  0:09 of 0:32  tempo 120  playing");
  // RMS -11.5 dB fills the meter's 48 cells (-48 to 0 dB) up to cell 36;
  // the peak, -5.5 dB, is marked in cell 42.
  const std::string bass = rowOf(lines, "0   bass       [");
  ASSERT_NE(bass, "");
  const std::string bar = bass.substr(bass.find('[') + 1, 48);
  // Traced: -11.5 dB is 36.5 cells above -48, giving 37 filled cells (indices 0 to 36). The peak
  // at -5.5 dB falls at index 42, so indices 37 to 41 are dashes and 43 to 47 are blank.
  EXPECT_EQ(bar, std::string(37, '#') + std::string(5, '-') + "|" + std::string(5, ' '));
  EXPECT_NE(bass.find("]   -5.5  -11.5"), std::string::npos) << bass;
  // Muted: marked and dim; silent: no bar, -inf; clipped: marked.
  const ViewLine* pad = lineOf(lines, "1 M pad ");
  ASSERT_NE(pad, nullptr);
  EXPECT_EQ(pad->style, ViewLine::Style::kDim);
  // Channel 1 keeps the fixture's default levels, so its bar is all blank and both figures read
  // -inf.
  EXPECT_NE(pad->text.find("[" + std::string(48, ' ') + "]   -inf   -inf"), std::string::npos) << pad->text;
  const ViewLine* arp = lineOf(lines, "2   arp ");
  ASSERT_NE(arp, nullptr);
  EXPECT_EQ(arp->style, ViewLine::Style::kAlert);
  EXPECT_NE(arp->text.find("  -6.0 CLIP"), std::string::npos) << arp->text;
  EXPECT_NE(rowOf(lines, "3   ch03 "), "");
  EXPECT_NE(rowOf(lines, "4   kick "), "");
  EXPECT_EQ(rowOf(lines, "5 "), "");  // no instrument
  EXPECT_NE(rowOf(lines, "    mix ").find("clipped 0"), std::string::npos);
  EXPECT_NE(rowOf(lines, "space pause"), "");
  EXPECT_NE(rowOf(lines, "0-9 a-d mute"), "");
  for (const ViewLine& l : lines) EXPECT_LE(l.text.size(), 100u) << l.text;
}

TEST(SessionView, SmallerTerminalsKeepTheSongAndThePositionFirst) {
  struct Case {
    int width;
    int height;
    bool bars;      // the meters' bars
    int channels;   // channel rows shown
    bool more;      // a line for those left out
  };
  // Five channel rows need a line each. Below 40 columns only the figures fit, and below 8 rows
  // the channels that do not fit are replaced by a "more" line.
  const Case cases[] = {
      {100, 30, true, 5, false},
      {60, 30, true, 5, false},
      {40, 14, false, 5, false},  // too narrow for bars: figures only
      {40, 8, false, 2, true},    // too short for all five
      {30, 5, false, 0, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
    const std::vector<ViewLine> lines = layoutView(aView(), c.width, c.height);
    EXPECT_LE(lines.size(), std::size_t(c.height));
    for (const ViewLine& l : lines) EXPECT_LE(l.text.size(), std::size_t(c.width)) << l.text;
    EXPECT_EQ(lines[0].text.substr(0, 9), "song.song");
    EXPECT_EQ(lines[1].text.rfind("position 1/4", 0), 0u);
    int rows = 0;
    bool bars = false;
    bool more = false;
    for (const ViewLine& l : lines) {
      // A channel row is told apart by its leading digit 0 to 4, a space after it, and the
      // three-space gap before the figures.
      if (l.text.size() > 2 && l.text[1] == ' ' && l.text.find("   ") != std::string::npos && l.text[0] >= '0' &&
          l.text[0] <= '4') {
        ++rows;
        bars = bars || l.text.find('[') != std::string::npos;
      }
      more = more || l.text.find("more channel") != std::string::npos;
    }
    EXPECT_EQ(rows, c.channels);
    EXPECT_EQ(bars, c.bars);
    EXPECT_EQ(more, c.more);
  }
  // Two rows still hold the title and position line; a width of zero yields no lines at all.
  EXPECT_EQ(layoutView(aView(), 100, 2).size(), 2u);
  EXPECT_TRUE(layoutView(aView(), 0, 10).empty());
}

TEST(SessionView, TheCreditsLinesGoUnderTheSongsLineWhereThereIsRoom) {
  PlayView v = aView();
  v.credits = "'Vellamorn' by Tobrisk/Quennel";
  v.creditLines = {"At Harrowfest 2010", "", "", "Synth: Mardoc/Quennel"};
  const std::vector<ViewLine> plain = layoutView(aView(), 100, 30);
  // At 30 rows the plain layout uses 12, so 18 rows are free for credits.
  ASSERT_EQ(plain.size(), 12u);  // 18 lines to spare
  const struct {
    int height;
    std::size_t shown;  // credits lines
  } cases[] = {{30, 4}, {16, 4}, {15, 3}, {13, 1}, {12, 0}, {8, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.height);
    const std::vector<ViewLine> lines = layoutView(v, 100, c.height);
    const std::vector<ViewLine> without = layoutView(aView(), 100, c.height);
    ASSERT_EQ(lines.size(), without.size() + c.shown);
    EXPECT_EQ(lines[0].text, "song.song - 'Vellamorn' by Tobrisk/Quennel");
    for (std::size_t i = 0; i < c.shown; ++i) {
      const std::string& given = v.creditLines[i];
      // An empty credit line comes out empty rather than as a lone two-space indent.
      EXPECT_EQ(lines[1 + i].text, given.empty() ? "" : "  " + given);
      EXPECT_EQ(lines[1 + i].style, ViewLine::Style::kDim);
    }
    // Everything else is as it is without them.
    for (std::size_t i = 1; i < without.size(); ++i) EXPECT_EQ(lines[c.shown + i].text, without[i].text) << i;
  }
}

TEST(SessionView, TextIsCutBeforeACharacterNotInsideOne) {
  PlayView v = aView();
  v.credits = "'\xc3\x96lwen \xe2\x80\x94 \xe2\x99\xaa'";  // "song.song - 'Ölwen " is 20 bytes
  v.creditLines = {"\xe2\x99\xaa\xe2\x99\xaa"};
  // Widths 20 to 22 all stop after the space, because the next character fits whole only at width
  // 23.
  for (const int width : {20, 21, 22}) {
    const std::vector<ViewLine> lines = layoutView(v, width, 30);
    EXPECT_EQ(lines[0].text, "song.song - '\xc3\x96lwen ") << width;
  }
  EXPECT_EQ(layoutView(v, 23, 30)[0].text, "song.song - '\xc3\x96lwen \xe2\x80\x94");
  EXPECT_EQ(layoutView(v, 14, 30)[0].text, "song.song - '");
  // Seven bytes hold the two-space indent and one whole character but not a second one.
  EXPECT_EQ(layoutView(v, 7, 30)[1].text, "  \xe2\x99\xaa");
}

TEST(SessionView, TheStatusLineSaysWhatIsUnderWay) {
  PlayView v = aView();
  auto status = [&v] { return layoutView(v, 100, 30)[2]; };
  EXPECT_EQ(status().text, "");
  // A progress of 0.456 shows as 45%, so the percentage is cut rather than rounded.
  v.preparing = {true, PreparedSynth::Use::kSeek, 20, false, 0.456f};
  EXPECT_EQ(status().text, "seeking to position 20: 45%");
  v.preparing.building = true;
  EXPECT_EQ(status().text, "seeking to position 20: building the instruments");
  v.preparing = {};
  v.watching = true;
  v.watchedFile = "song.song";
  EXPECT_EQ(status().text, "watching song.song");
  v.compile.compiles = 2;
  EXPECT_EQ(status().text, "watching song.song: reloaded after 2 changes");
  v.compile.ok = false;
  v.compile.error = "song.song:12: 'oscx' is not a device";
  EXPECT_EQ(status().text, "song.song:12: 'oscx' is not a device (still playing the last version that compiled)");
  EXPECT_EQ(status().style, ViewLine::Style::kAlert);
  // The file gone says so, before the mistake of the last version read.
  v.watchedPath = "songs/song.song";
  // A deleted or replaced watched file is reported by its path, ahead of the compile error set
  // above.
  v.source = WatchedSource::kDeleted;
  EXPECT_EQ(status().text,
            "songs/song.song: deleted; still playing the last version (watching for it to come back)");
  EXPECT_EQ(status().style, ViewLine::Style::kAlert);
  v.source = WatchedSource::kDirectory;
  EXPECT_EQ(status().text,
            "songs/song.song: is a directory; still playing the last version (watching for the file to come back)");
  // The solo prompt takes the line over from everything set before it.
  v.soloNext = true;
  EXPECT_EQ(status().text, "solo: press a channel's key");
}

TEST(SessionView, TheStatusLineCountsAVersionsWarningsAndShowsTheFirst) {
  const std::string first = "song.song:12: warning: channel 6 delay: decayRate 3 dB/s grows the echoes forever";
  const std::string second = "song.song:30: warning: instrument 2 has no voicebus in channel slot 0";
  struct Case {
    std::vector<std::string> warnings;
    bool watching;
    std::uint64_t compiles;
    bool reloadWaiting;
    std::string expected;
  };
  // The count is singular or plural and comes before the first warning. The watch state follows in
  // parentheses, and a waiting reload replaces the reload count.
  const Case cases[] = {
      {{first}, false, 0, false, "1 warning: " + first},
      {{first, second}, false, 0, false, "2 warnings: " + first},
      {{first, second}, true, 0, false, "2 warnings: " + first + " (watching song.song)"},
      {{second}, true, 3, false, "1 warning: " + second + " (watching song.song: reloaded after 3 changes)"},
      {{second}, true, 3, true, "1 warning: " + second + " (new version of song.song from the next position)"},
      {{}, true, 3, false, "watching song.song: reloaded after 3 changes"},
  };
  for (const Case& c : cases) {
    PlayView v = aView();
    v.watching = c.watching;
    v.watchedFile = "song.song";
    v.compile.compiles = c.compiles;
    v.reloadWaiting = c.reloadWaiting;
    v.compile.warnings = c.warnings;
    const std::vector<ViewLine> lines = layoutView(v, 300, 30);
    EXPECT_EQ(lines[2].text, c.expected);
    // Warnings turn the line to alert; with none it stays normal.
    EXPECT_EQ(lines[2].style, c.warnings.empty() ? ViewLine::Style::kNormal : ViewLine::Style::kAlert) << c.expected;
  }
  // A mistake in the newest version goes before the warnings of the one playing.
  PlayView v = aView();
  v.watching = true;
  v.compile.warnings = {first};
  v.compile.ok = false;
  v.compile.error = "song.song:40: 'oscx' is not a device";
  EXPECT_EQ(layoutView(v, 300, 30)[2].text,
            "song.song:40: 'oscx' is not a device (still playing the last version that compiled)");
  // In a terminal of 80 columns the line takes two, the count first.
  v.compile.ok = true;
  v.watchedFile = "song.song";
  // At 80 columns the line breaks at a word boundary, and the continuation keeps the alert style.
  const std::vector<ViewLine> lines = layoutView(v, 80, 30);
  EXPECT_EQ(lines[2].text, "1 warning: song.song:12: warning: channel 6 delay: decayRate 3 dB/s grows the");
  EXPECT_EQ(lines[3].text, "echoes forever (watching song.song)");
  EXPECT_EQ(lines[3].style, ViewLine::Style::kAlert);
}

TEST(SessionView, TheProgressLine) {
  PlayView v = aView();
  // The bar follows time, not position: 9 of 32 seconds across 24 cells is 6.75, drawn as 6 filled
  // cells.
  EXPECT_EQ(progressLine(v), "[######------------------]  0:09 of 0:32  position 1/4  row 12/64");
  v.state = PlayState::kPaused;
  v.position = 4;
  // The frame is unchanged, so the bar stays at 6. Position 4 of 4 reads as end, and paused takes
  // the place of the row.
  EXPECT_EQ(progressLine(v), "[######------------------]  0:09 of 0:32  position end/4  paused");
}

}  // namespace
}  // namespace vellamorn
