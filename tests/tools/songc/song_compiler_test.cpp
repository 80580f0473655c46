/*
 * Tests the song compiler, which turns source text into a SongImage or refuses it with one line.
 * The image holds order lists, pattern event words with row deltas, and per-instrument device,
 * connection, parameter and route records. Most cases start from kSong and use replaced to break
 * it in one spot, then check the reported line and message. Round-trip cases print an image with
 * printSong, compile the printed text again and compare both images with sameTables. Further tests
 * cover how quoted source text is shown through visibleText, the note and float helpers, and
 * lookups in the device catalog.
 */
#include "tools/songc/song_compiler.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "song/device_catalog.h"
#include "tools/songc/song_printer.h"
#include "tools/songc/song_syntax.h"

namespace vellamorn {
namespace {

// A small song that uses every kind of line; the cases below break it in one
// place each.
const std::string kSong = R"(# a comment line
tempo 120.5
rows 64

instrument 2 "lead synth"
  settings voiceMode mono glideTime 0.1
  voice 0 osc
    waveform pulse  pulseWidth 0.3   # a comment after values
  voice 5 filter
    in 0 <- 0.0
    cutoff 30  mode highpass
  voice 32 mixer
    in 2 <- 5
  channel 0 voicebus
  channel 3 splitter
    in 0 <- 0.0
  channel 8 delay
    in 0 <- 3.1
  channel 29 gain
    in 0 <- 8
  mod 1 lfo
    waveform triangle  rateHz 2
    route voice 5 cutoff 12
    route channel 8 2 -3
  mod 20 samplehold
    in 0 <- 1.0
    rateHz 4
    route voice 0 pitch 0.5

track 2
  order 0*3 1 2*40 1
  pattern 1
     0 C-4 100
     0 set voice 5 cutoff 40
     3 off C-4
     3 F#3
     7 set settings glideTime 0.25
    10 set mod 1 waveform square
    11 set 1008050 -6
    12 off 54
    63 word 0x00A01234
  pattern 2
     0 G-9 1
)";

// Only the first occurrence of from is replaced, so several cases add a trailing newline or the
// start of the next line to pick one spot. For example, "in 0 <- 0.0\n    cutoff" picks the
// filter's input over the splitter's identical one. An absent from is reported as a failure naming
// it, and the text comes back unchanged.
std::string replaced(const std::string& text, const std::string& from, const std::string& to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  std::string result = text;
  if (at != std::string::npos) result.replace(at, from.size(), to);
  return result;
}

TEST(SongCompiler, TheSampleSongCompilesToTheExpectedWords) {
  // The compile succeeds with the name "song.txt", which only matters for message prefixes.
  const CompileResult r = compileSong(kSong, "song.txt");
  ASSERT_TRUE(r.ok) << r.error;
  const SongImage& s = r.image;
  EXPECT_EQ(s.songTempo, 120.5f);
  EXPECT_EQ(s.rowsPerPattern, 64);
  // The order list "0*3 1 2*40 1" expands, with N*K meaning pattern N repeated K times, to
  // 3+1+40+1 = 45 positions.
  ASSERT_EQ(s.orderPositions, 45);  // the order list's length
  // The orders table holds one run of 45 bytes per track for 14 tracks, track after track.
  ASSERT_EQ(s.orders.size(), 14u * 45);
  // Track 2's run starts at 2*45 = 90. Its position 3 is the single 1 after 0*3, and position 44
  // is the closing 1.
  EXPECT_EQ(s.orders[2 * 45 + 3], 1);
  EXPECT_EQ(s.orders[2 * 45 + 44], 1);
  // Track 0 has no block in kSong, so its positions hold pattern 0.
  EXPECT_EQ(s.orders[0], 0);
  // Pattern 0 is the shared empty one. Pattern 1 has 13 words because each of its four set rows
  // takes two words and the other five rows take one. Pattern 2 holds one note.
  ASSERT_EQ(s.patternSizes, (std::vector<std::int32_t>{0, 13, 1}));
  // "C-4 100" becomes 0x90 (note-on), 0x3C (60) and 0x64 (100), and F#3 with no velocity gets
  // 0x7F. A set row is an address word with the top bit set, then the float. For example,
  // 0x800F61B2 carries 1008050 (0xF61B2) and is followed by -6.0f. The square waveform is stored
  // as 4.0f, the fifth name in the lfo's list.
  const std::vector<std::uint32_t> words = {
      0x00903C64u, 0x800013A6u, std::bit_cast<std::uint32_t>(40.0f), 0x00803C00u, 0x0090367Fu,
      0x802DC6D4u, std::bit_cast<std::uint32_t>(0.25f), 0x801E8872u, std::bit_cast<std::uint32_t>(4.0f),
      0x800F61B2u, std::bit_cast<std::uint32_t>(-6.0f), 0x00803600u, 0x00A01234u, 0x00907F01u};
  EXPECT_EQ(s.eventWords, words);
  // Each time is the row delta from the previous event, and the second word of a set row gets 0.
  // Tracing pattern 1: rows 0, 3, 3, 7, 10, 11, 12 and 63 give 0, 3, 0, 4, 3, 1, 1 and 51. Pattern
  // 2 restarts at 0.
  EXPECT_EQ(s.eventTimes, (std::vector<std::uint8_t>{0, 0, 0, 3, 0, 4, 0, 3, 0, 1, 0, 1, 51, 0}));

  // Records of instrument 2 by category, in file order; the settings last.
  EXPECT_EQ(s.patchCounts[2 * 4 + 0], 3);
  // The four counts match the shown source: three voice devices, four channel devices, two
  // modulators and the settings.
  EXPECT_EQ(s.patchCounts[2 * 4 + 1], 4);
  EXPECT_EQ(s.patchCounts[2 * 4 + 2], 2);
  EXPECT_EQ(s.patchCounts[2 * 4 + 3], 1);
  const std::vector<std::uint8_t> records = {
      0, 0, 4, 0,  5, 1, 3, 1,  32, 3, 0, 1,                  // voice
      0, 4, 0, 0,  3, 7, 0, 1,  8, 10, 0, 1,  29, 5, 0, 1,    // channel
      1, 0, 3, 0, 2,  20, 2, 2, 1, 1,                         // modulators
      0, 255, 4, 0};                                          // settings
  EXPECT_EQ(s.deviceRecords, records);
  EXPECT_EQ(s.connectionRecords,
            (std::vector<std::uint8_t>{0, 0, 0, 0, 2, 0, 5, 0, 0, 1, 0, 0, 0, 1, 3, 1, 0, 1, 8, 0, 0, 2, 1, 0}));
  // The 16 values cover every parameter of each device, including ones the source never sets: osc
  // holds 4 values though only two are written. Pulse is stored as 1, its place in
  // saw/pulse/noise/sine.
  EXPECT_EQ(s.paramValues,
            (std::vector<float>{1, 0, 0, 0.3f, 1, 0, 30, 1, 0, 2, 0, 4, 1, 0.1f, 0.5f, 0}));
  ASSERT_EQ(s.routeRecords.size(), 3u);
  // Route targets are plain numbers. Voice slot 5's cutoff input gives 5001, channel slot 8's
  // input 2 gives 1008002, and voice slot 0's pitch gives 1.
  EXPECT_EQ(s.routeRecords[0].target, 5001);
  EXPECT_EQ(s.routeRecords[1].target, 1008002);
  EXPECT_EQ(s.routeRecords[1].amount, -3.0f);
  EXPECT_EQ(s.routeRecords[2].target, 1);
}

TEST(SongCompiler, EachMistakeGivesOneLineNamingItsPlace) {
  const struct {
    const char* from;
    const char* to;
    int line;
    const char* message;
  } cases[] = {
      {"tempo 120.5", "tempo 0", 2, "tempo '0' is not a positive number"},
      {"tempo 120.5\n", "", 1, "the song has no 'tempo' line"},
      {"rows 64", "rows 300", 3, "must be a whole number from 1 to 256"},
      {"voice 0 osc", "voice 0 oscillator", 7, "unknown device 'oscillator'"},
      {"cutoff 30", "cutof 30", 11, "filter has no parameter 'cutof'"},
      {"waveform pulse", "waveform square", 8, "'square' is not a value for waveform"},
      {"voice 5 filter", "voice 33 filter", 9, "voice slot '33' is outside 0-32"},
      {"mod 20 samplehold", "mod 40 samplehold", 25, "mod slot '40' is outside 0-31"},
      {"channel 0 voicebus", "voice 1 voicebus", 14, "voicebus cannot live in a voice"},
      {"voice 0 osc", "channel 1 osc", 7, "osc cannot live at channel level"},
      {"mod 1 lfo", "mod 1 envmod", 21, "envmod cannot live at channel level"},
      {"mod 1 lfo", "voice 1 lfo", 21, "lfo is a modulator"},
      {"voice 5 filter", "voice 0 filter", 9, "voice slot 0 already holds osc (line 7)"},
      {"in 0 <- 0.0\n    cutoff", "in 0 <- 2.0\n    cutoff", 10, "no voice device in slot 2"},
      {"in 0 <- 0.0\n    cutoff", "in 0 <- 32.0\n    cutoff", 10, "slot 32 is not below slot 5"},
      {"in 2 <- 5", "in 4 <- 5", 13, "mixer has 4 input(s); there is no input '4'"},
      {"in 0 <- 3.1", "in 0 <- 3.2", 18, "splitter in channel slot 3 has no output 2"},
      {"in 0 <- 1.0", "in 0 <- 21.0", 26, "no mod device in slot 21"},
      {"route voice 5 cutoff 12", "route voice 6 cutoff 12", 23, "no voice device in slot 6 to route to"},
      {"route voice 5 cutoff 12", "route voice 5 drive 12", 23, "filter has no modulation input 'drive'"},
      {"route channel 8 2 -3", "route channel 8 5 -3", 24, "delay has no modulation input '5'"},
      {"route voice 0 pitch 0.5", "route channel 8 1 0.5", 28,
       "a channel-level device can only take channel-level modulators"},
      {"  rateHz 2\n", "  rateHz 2\n  in 5 <- 0\n", 23, "lfo has 3 input(s); there is no input '5'"},
      {"  voice 0 osc\n", "  route voice 0 pitch 1\n  voice 0 osc\n", 7, "only a modulator has routes"},
      {"rows 64", "rows 64\npositions 46", 32,
       "track 2's order list has 45 positions; the 'positions' line (line 4) says 46"},
      {"order 0*3 1 2*40 1", "order 0*3 1 2*40 3", 31, "pattern 3 does not exist"},
      {"     0 G-9 1", "    64 G-9 1", 43, "row 64 is past the last row of a 64-row pattern"},
      {"     0 C-4 100", "   256 C-4 100", 33, "row 256 is beyond 255"},
      {"     3 F#3", "     2 F#3", 36, "row 2 comes before row 3"},
      {"     3 F#3", "     3 F#3 128", 36, "velocity '128' must be a whole number from 0 to 127"},
      {"     0 G-9 1", "     0 G#9 1", 43, "G#9 is not a note: the highest note is G-9 (127)"},
      {"     3 off C-4", "     3 off H-4", 35, "H-4 is not a note: the letters are C, D, E, F, G, A and B"},
      {"set voice 5 cutoff 40", "set voice 6 cutoff 40", 34, "instrument 2 has no voice device in slot 6"},
      {"set voice 5 cutoff 40", "set voice 5 gain 40", 34, "filter has no parameter 'gain'"},
      {"set 1008050 -6", "set 1009050 -6", 39, "instrument 2 has no device at address 1009050"},
      {"set 1008050 -6", "set 1008070 -6", 39, "delay has no parameter 7"},
      {"set 1008050 -6", "set 1008051 -6", 39, "is not a parameter address"},
      {"pattern 2\n", "pattern 3\n", 42, "pattern 2 is missing"},
      {"pattern 2\n", "pattern 1\n", 42, "pattern 1 is already defined at line 32"},
      {"pattern 2\n", "pattern 0\n", 42, "pattern 0 is the shared empty pattern"},
      {"instrument 2", "instrument 14", 5, "instrument '14' must be a number from 0 to 13"},
      {"\"lead synth\"", "\"lead synth", 5, "a quoted label has no closing quote"},
      {"  settings voiceMode", "  settings voiceMode 2\n  settings voiceMode", 7, "the settings are already given at line 6"},
      {"pulseWidth 0.3", "pulseWidth 0.3 waveform saw", 8, "parameter 'waveform' is already set at line 8"},
      // A raw note event keeps to the notes and velocities of any other.
      {"63 word 0x00A01234", "63 word 0x0090FF40", 41, "word 0x0090FF40 is a note-on with note 255 and velocity 64"},
      {"63 word 0x00A01234", "63 word 0x00903C80", 41, "a note-on with note 60 and velocity 128; both must be 0-127"},
      {"63 word 0x00A01234", "63 word 0x00808000", 41, "word 0x00808000 is a note-off with note 128"},
  };
  // Lines are counted in the edited text, so a replacement that adds lines moves later ones down.
  // The 'positions 46' case reports the order line as 32 instead of 31.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const CompileResult r = compileSong(replaced(kSong, c.from, c.to), "bad.song");
    ASSERT_FALSE(r.ok);
    const std::string prefix = "bad.song:" + std::to_string(c.line) + ": ";
    // An rfind at position 0 is a starts-with check on the "name:line: " prefix.
    EXPECT_EQ(r.error.rfind(prefix, 0), 0u) << r.error;
    EXPECT_NE(r.error.find(c.message), std::string::npos) << r.error;
    // Each message must fit on one line, with no newline even inside quoted source.
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << r.error;
  }
}

// A name the compiler does not know is answered with the nearest names it
// knows of the same kind, or with where to find them.
TEST(SongCompiler, AnUnknownNameGetsTheNearestKnownOnes) {
  const struct {
    const char* from;
    const char* to;
    const char* message;
  } cases[] = {
      {"voice 0 osc", "voice 0 spectal", "bad.song:7: unknown device 'spectal'; did you mean 'spectral'?"},
      {"voice 0 osc", "voice 0 oscillator",
       "bad.song:7: unknown device 'oscillator' (docs/devices.md lists them; vellamorn-songc --devices prints it)"},
      {"waveform pulse", "waveform sawx",
       "bad.song:8: 'sawx' is not a value for waveform; did you mean 'saw'? (write 'saw', 'pulse', 'noise' or "
       "'sine', or a number)"},
      {"waveform pulse", "waveform square",
       "bad.song:8: 'square' is not a value for waveform (write 'saw', 'pulse', 'noise' or 'sine', or a number)"},
      {"pulseWidth 0.3", "pulseWidth wide", "bad.song:8: 'wide' is not a value for pulseWidth (write a number)"},
      {"cutoff 30", "cutof 30", "bad.song:11: filter has no parameter 'cutof'; did you mean 'cutoff'?"},
      {"  settings voiceMode mono", "  settings voicemode mono",
       "bad.song:6: settings has no parameter 'voicemode'; did you mean 'voiceMode'?"},
      // A line's first word may be a misspelt keyword as well as a parameter.
      {"    in 0 <- 0.0\n    cutoff", "    inn 0 <- 0.0\n    cutoff",
       "bad.song:10: filter has no parameter 'inn'; did you mean 'in'?"},
      {"    route voice 5 cutoff 12", "    rout voice 5 cutoff 12",
       "bad.song:23: lfo has no parameter 'rout'; did you mean 'route'?"},
      {"  voice 0 osc", "  voise 0 osc", "bad.song:7: settings has no parameter 'voise'; did you mean 'voice'?"},
      {"route voice 5 cutoff 12", "route voice 5 cutof 12",
       "bad.song:23: filter has no modulation input 'cutof'; did you mean 'cutoff'?"},
      {"set voice 5 cutoff 40", "set voice 5 cuttoff 40",
       "bad.song:34: filter has no parameter 'cuttoff'; did you mean 'cutoff'?"},
      {"set mod 1 waveform square", "set mod 1 waveform squre",
       "bad.song:38: 'squre' is not a value for waveform; did you mean 'square'? (write 'cosine', 'triangle', "
       "'rampUp', 'rampDown', 'square' or 'squareInverted', or a number)"},
      {"rows 64", "rows 64\ntmepo 120", "bad.song:4: 'tmepo' outside an instrument or track block; did you mean "
                                        "'tempo'?"},
      {"  order 0*3", "  oder 0*3", "bad.song:31: 'oder' in a track block: expected 'order', 'pattern' or an event "
                                    "row; did you mean 'order'?"},
  };
  // The whole message is compared here, so the hint and the list of allowed values are fixed text.
  // A misspelt keyword after a device line is read as that device's parameter: 'voise' after the
  // settings line is reported against settings, and 'voice' is offered.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.to);
    const CompileResult r = compileSong(replaced(kSong, c.from, c.to), "bad.song");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.message);
  }
}

// Tracks 0 and 1 with one pattern each, under `header`; an order list of
// "-" leaves the track's block out.
std::string positionsSong(const std::string& header, const std::string& order0, const std::string& order1) {
  std::string song = "tempo 120\nrows 8\n" + header + "\n";
  if (order0 != "-") song += "track 0\n  order " + order0 + "\n  pattern 1\n    7 C-4\n";
  // A pattern number belongs to one track across the song, so track 1 takes pattern 2 when track 0
  // already uses 1. Track 0's note at row 7 is the last of the 8 rows.
  if (order1 != "-") song += "track 1\n  order " + order1 + "\n  pattern " + (order0 != "-" ? "2" : "1") + "\n    0 E-4\n";
  return song;
}

TEST(SongCompiler, TheSongsPositionsComeFromItsPositionsLineOrItsOrderLists) {
  const struct {
    const char* header;
    const char* order0;
    const char* order1;
    std::int32_t positions;
    std::vector<std::uint8_t> track0;  // the first positions of each list
    std::vector<std::uint8_t> track1;
  } cases[] = {
      {"", "1 0 1", "0 2 0", 3, {1, 0, 1}, {0, 2, 0}},
      {"positions 3", "0 1 1", "0*3", 3, {0, 1, 1}, {0, 0, 0}},
      {"positions 4", "1*4", "-", 4, {1, 1, 1, 1}, {0, 0, 0, 0}},  // a track without a block is silent
      {"positions 1", "1", "2", 1, {1}, {2}},
      {"", "1", "-", 1, {1}, {0}},
      {"positions 255", "0*254 1", "-", 255, {0, 0}, {0, 0}},
      {"", "1 0*254", "2*255", 255, {1, 0}, {2, 2}},
      {"positions 2", "-", "-", 2, {0, 0}, {0, 0}},  // no track at all, but a length
  };
  // The positions come from the 'positions' line when there is one, otherwise from the order
  // lists. Tracks without a block get pattern 0 throughout.
  for (const auto& c : cases) {
    const std::string text = positionsSong(c.header, c.order0, c.order1);
    SCOPED_TRACE(text);
    const CompileResult r = compileSong(text, "p.song");
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_EQ(r.image.orderPositions, c.positions);
    // The orders table always holds kTrackCount runs of the song's length, even when no track has
    // a block.
    ASSERT_EQ(r.image.orders.size(), std::size_t(kTrackCount * c.positions));
    for (std::size_t p = 0; p < c.track0.size(); ++p) {
      EXPECT_EQ(r.image.orders[p], c.track0[p]) << p;
      EXPECT_EQ(r.image.orders[c.positions + p], c.track1[p]) << p;
    }
    // Only tracks 0 and 1 are written, so every byte from track 2's run onward must be 0.
    for (std::size_t i = 2 * c.positions; i < r.image.orders.size(); ++i) ASSERT_EQ(r.image.orders[i], 0) << i;
    // The printed source names the count, and compiles back to the same tables.
    const std::string printed = printSong(r.image);
    // The printer always writes a positions line, even for a source that counted positions from
    // its order lists.
    EXPECT_NE(printed.find("\npositions " + std::to_string(c.positions) + "\n"), std::string::npos) << printed;
    const CompileResult again = compileSong(printed, "printed");
    ASSERT_TRUE(again.ok) << again.error << "\n" << printed;
    EXPECT_TRUE(sameTables(r.image, again.image)) << printed;
  }
}

TEST(SongCompiler, APositionsLineOrOrderListsThatDisagreeAreRefused) {
  const struct {
    const char* header;
    const char* order0;
    const char* order1;
    int line;
    const char* message;
  } cases[] = {
      {"positions 0", "1", "-", 3, "order positions '0' must be a whole number from 1 to 255"},
      {"positions 256", "1", "-", 3, "order positions '256' must be a whole number from 1 to 255"},
      {"positions -1", "1", "-", 3, "order positions '-1' must be a whole number from 1 to 255"},
      {"positions 2.5", "1", "-", 3, "order positions '2.5' must be a whole number from 1 to 255"},
      {"positions", "1", "-", 3, "expected 'positions <order positions>'"},
      {"positions 2\npositions 2", "1 1", "-", 4, "the order positions are already set at line 3"},
      {"", "1 0*255", "-", 5, "track 0's order list has more than 255 positions"},
      {"", "1*100000000000", "-", 5, "track 0's order list has more than 255 positions"},
      {"positions 4", "1 0 0", "-", 5, "track 0's order list has 3 positions; the 'positions' line (line 3) says 4"},
      {"positions 2", "1 0", "2 0 0", 9, "track 1's order list has 3 positions; the 'positions' line (line 3) says 2"},
      {"", "1 0*4", "0 2 0", 9, "track 1's order list has 3 positions; track 0's has 5 (line 5)"},
      {"", "-", "-", 1, "the song has no 'positions' line and no 'order' list to count them from"},
  };
  // The repeat count 100000000000 is far past the range of a 32-bit integer, yet it still gets the
  // "more than 255" message rather than a wrapped count.
  for (const auto& c : cases) {
    const std::string text = positionsSong(c.header, c.order0, c.order1);
    SCOPED_TRACE(text);
    const CompileResult r = compileSong(text, "p.song");
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error, "p.song:" + std::to_string(c.line) + ": " + c.message);
  }
  // A track block without an order line has none of the song's positions.
  const CompileResult r = compileSong("tempo 120\nrows 8\npositions 2\ntrack 5\n", "p.song");
  ASSERT_FALSE(r.ok);
  // An empty track block counts 0 positions, and the error points at its 'track' line.
  EXPECT_EQ(r.error, "p.song:4: track 5's order list has 0 positions; the 'positions' line (line 3) says 2");
}

TEST(SongCompiler, RawWordsOtherThanOutOfRangeNotesPassAsTheyAre) {
  // The highest note and velocity, and statuses the sequencer ignores with
  // every other byte set.
  for (const std::uint32_t word : {0x00907F7Fu, 0x0080007Fu, 0x00A0FFFFu, 0x7F91FFFFu}) {
    SCOPED_TRACE(word);
    // std::to_string writes the word in decimal, so the word row is also accepted in decimal form.
    // Index 12 is where that row's word sits in the first test's event list.
    const CompileResult r = compileSong(replaced(kSong, "0x00A01234", std::to_string(word)), "song.txt");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(r.image.eventWords[12], word);
  }
}

TEST(SongCompiler, AnOrderEntryMayNotNameAnotherTracksPattern) {
  const std::string song = kSong + "track 4\n  order 2 0*44\n  pattern 3\n     0 C-4\n";
  const CompileResult r = compileSong(song, "s");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, "s:45: pattern 2 belongs to track 2 (line 42)");
}

TEST(SongCompiler, AChannelQueueCannotTakeMoreThan2560PatchCommands) {
  std::string song = "tempo 100\nrows 16\ninstrument 0 busy\n  voice 32 mixer\n";
  for (int slot = 16; slot < 27; ++slot) {
    song += "  mod " + std::to_string(slot) + " lfo\n";
    for (int k = 0; k < 250; ++k) song += "    route voice 32 gain0 1\n";
  }
  const CompileResult r = compileSong(song, "busy.song");
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error, "busy.song:3: instrument 0 needs 2766 commands, more than a channel's queue holds (2560)");

  std::string tooMany = "tempo 100\nrows 16\ninstrument 0 busy\n  voice 32 mixer\n  mod 16 lfo\n";
  for (int k = 0; k < 256; ++k) tooMany += "    route voice 32 gain0 1\n";
  const CompileResult r2 = compileSong(tooMany, "busy.song");
  ASSERT_FALSE(r2.ok);
  EXPECT_NE(r2.error.find("busy.song:261: a modulator has at most 255 routes"), std::string::npos) << r2.error;
}

TEST(SongCompiler, TextToTablesToTextToTablesIsIdentical) {
  const std::string credited =
      replaced(kSong, "rows 64\n", "rows 64\ntitle \"\\\"Lead\\\" \\\\ \xe2\x99\xaa\"\ncredits \"\"\ncredits \"x\"\n");
  for (const std::string& source : {kSong, credited}) {
    const CompileResult first = compileSong(source, "song.txt");
    ASSERT_TRUE(first.ok) << first.error;
    const std::string printed = printSong(first.image);
    const CompileResult second = compileSong(printed, "printed");
    ASSERT_TRUE(second.ok) << second.error << "\n" << printed;
    EXPECT_TRUE(sameTables(first.image, second.image)) << printed;
    if (source == credited) {
      EXPECT_EQ(second.image.credits.title, "\"Lead\" \\ \xe2\x99\xaa");
    }
    // Printing the re-read image gives the same text, so one round of printing already reaches a
    // fixed point.
    EXPECT_EQ(printSong(second.image), printed);
  }
}

// What reaches the compiler is not always a tidy text file: a byte-order
// mark from an editor, a folder, a word as long as the file, a pipe that
// never ends.
TEST(SongCompiler, WhatIsNotATidySourceGivesTheSongOrOneShortLine) {
  const CompileResult plain = compileSong(kSong, "song.txt");
  // A UTF-8 byte-order mark before the first line is dropped and yields the same tables.
  const CompileResult marked = compileSong("\xEF\xBB\xBF" + kSong, "song.txt");
  ASSERT_TRUE(marked.ok) << marked.error;
  EXPECT_TRUE(sameTables(plain.image, marked.image));

  const CompileResult huge = compileSong("tempo 120\nrows 64\n" + std::string(1 << 20, 'x') + "\n", "big.song");
  ASSERT_FALSE(huge.ok);
  EXPECT_EQ(huge.error.rfind("big.song:3: ", 0), 0u) << huge.error.substr(0, 80);
  EXPECT_LE(huge.error.size(), kMaxMessageBytes);

  // The steady_clock count makes the folder name unique per run.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("songc-test-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
  std::filesystem::create_directories(dir);
  EXPECT_EQ(compileSongFile(dir.string()).error, dir.string() + ": is a directory, not a song source");
  const std::filesystem::path big = dir / "big.song";
  {
    std::ofstream out(big, std::ios::binary);
    // Each comment line is 1025 bytes. The loop writes while the running total is at most
    // kMaxSourceBytes, so the file ends past that limit by at most one line.
    const std::string comment = "# " + std::string(1022, '-') + "\n";
    for (std::size_t written = 0; written <= kMaxSourceBytes; written += comment.size()) out << comment;
  }
  EXPECT_EQ(compileSongFile(big.string()).error, big.string() + ": too long for a song source (more than 16 MiB)");
  std::filesystem::remove_all(dir);
}

// What a message quotes of the source reaches a terminal: it must never
// carry a control character (an escape sequence would be obeyed: "\x1b]0;"
// sets the window's title), must show what cannot be seen, must cut a long
// word at a character's boundary and still say what is wrong.
TEST(SongCompiler, WhatAMessageQuotesOfTheSourceIsShownNotObeyed) {
  const std::string longWord(1000, 'x');
  std::string umlauts;
  for (int i = 0; i < 500; ++i) umlauts += "\xc3\xb6";
  using namespace std::string_literals;
  const struct {
    std::string from;
    std::string to;
    std::string message;
  } cases[] = {
      {"voice 0 osc", "voice 0 \x1b]0;owned\x07osc",
       "bad.song:7: unknown device '\\x1b]0;owned\\x07osc' (docs/devices.md lists them; vellamorn-songc --devices "
       "prints it)"},
      {"rows 64", "rows 64\0"s, "bad.song:3: rows per pattern '64\\x00' must be a whole number from 1 to 256"},
      {"rows 64", "rows 64\x1a", "bad.song:3: rows per pattern '64\\x1a' must be a whole number from 1 to 256"},
      {"rows 64", "rows\xc2\xa0" "64",
       "bad.song:3: 'rows\\u00a064' outside an instrument or track block"},
      {"rows 64", "\xef\xbb\xbfrows 64", "bad.song:3: '\\ufeffrows' outside an instrument or track block"},
      {"tempo 120.5", "tempo 120\xc2\x9b" "5", "bad.song:2: tempo '120\\u009b5' is not a positive number"},
      {"tempo 120.5", "tempo 1\xe2\x80\xae" "20", "bad.song:2: tempo '1\\u202e20' is not a positive number"},
      {"tempo 120.5", "tempo 12\xff\xc3", "bad.song:2: tempo '12\\xff\\xc3' is not a positive number"},
      {"tempo 120.5", "tempo 12\x7f", "bad.song:2: tempo '12\\x7f' is not a positive number"},
      {"     3 off C-4", "     3 off C\x1b" "4",
       "bad.song:35: C\\x1b4 is not a note: after the letter comes '-' (natural) or '#' (sharp)"},
      // Long words are cut, after 40 characters, and the reason stays.
      {"voice 0 osc", "voice 0 " + longWord,
       "bad.song:7: unknown device '" + std::string(40, 'x') +
           "...' (docs/devices.md lists them; vellamorn-songc --devices prints it)"},
      {"waveform pulse", "waveform " + umlauts,
       "bad.song:8: '" + umlauts.substr(0, 80) +
           "...' is not a value for waveform (write 'saw', 'pulse', 'noise' or 'sine', or a number)"},
      {"  mod 1 lfo", "  mod 1 lfo\n" + longWord + "\x1b", "bad.song:22: lfo has no parameter '" + std::string(40, 'x') + "...'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Every case breaks kSong and is compared only at the start, because some messages continue
    // with nearest names.
    const CompileResult r = compileSong(replaced(kSong, c.from, c.to), "bad.song");
    ASSERT_FALSE(r.ok);
    // Some messages go on with the nearest names; what is given is their start.
    EXPECT_EQ(r.error.substr(0, c.message.size()), c.message);
    // Bytes from 0x80 up are allowed, since UTF-8 letters pass through unescaped. Only bytes below
    // 0x20 and 0x7f are refused.
    EXPECT_TRUE(std::none_of(r.error.begin(), r.error.end(),
                             [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f; }))
        << r.error;
  }
  // The source's name, as whoever ran the compiler gave it, is shown the
  // same way, in errors and in warnings.
  const std::string name = "a\\x1b]0;owned\\x07.song";
  // The source's name gets the same escaping as quoted words, in the error prefix before ":3: ".
  const CompileResult named = compileSong(replaced(kSong, "rows 64", "rows x"), "a\x1b]0;owned\x07.song");
  EXPECT_EQ(named.error.substr(0, name.size() + 4), name + ":3: ");
  // kSong compiles with at least one warning, so the escaped name can be checked in a warning's
  // prefix too.
  const CompileResult warned = compileSong(kSong, "\x1b.song");
  ASSERT_FALSE(warned.warnings.empty());
  EXPECT_EQ(warned.warnings[0].substr(0, 10), "\\x1b.song:");
  // What is plain stays as it is.
  EXPECT_EQ(visibleText("C-4 ok \xc3\xb6\xe2\x82\xac \\x"), "C-4 ok \xc3\xb6\xe2\x82\xac \\x");
  // A printable four-byte character passes as it is, while U+E0001 is shown as \U000e0001.
  EXPECT_EQ(visibleText("\xf0\x9f\x8e\xb5\xf3\xa0\x80\x81", 8), "\xf0\x9f\x8e\xb5\\U000e0001");
  // Byte sequences that are not valid UTF-8 are shown one \x escape per byte.
  EXPECT_EQ(visibleText("\xe0\x80\xaf"), "\\xe0\\x80\\xaf");  // an overlong '/'
  EXPECT_EQ(visibleText("\xed\xa0\x80"), "\\xed\\xa0\\x80");  // a surrogate
}

// A label names a stem file and a report's column: it is held to printable
// text of at most 64 characters, and refused on its line otherwise.
TEST(SongCompiler, ALabelIsShortPrintableText) {
  const std::string longest(64, 'a');
  std::string letters;
  // Sixty-four two-byte letters are 128 bytes yet accepted, so the limit counts characters, not
  // bytes.
  for (int i = 0; i < 64; ++i) letters += "\xc3\xb6";
  const struct {
    std::string label;
    std::string message;  // "" when accepted
  } cases[] = {
      {longest, ""},
      {"\"" + letters + "\"", ""},
      {"\"pad \\ strings, 2nd (soft)\"", ""},
      {longest + "a", "bad.song:5: the label '" + std::string(40, 'a') +
                          "...' has 65 characters: a label is at most 64 characters of printable text (letters, "
                          "digits, spaces, punctuation)"},
      {std::string(1 << 20, 'b'), "bad.song:5: the label '" + std::string(40, 'b') + "...' has 1048576 characters"},
      {"\"lead\x1b]0;x\x07\"", "bad.song:5: the label 'lead\\x1b]0;x\\x07' does not print: a label is at most 64"},
      {"\"lead\xc2\xa0synth\"", "bad.song:5: the label 'lead\\u00a0synth' does not print"},
      {"lead\xff", "bad.song:5: the label 'lead\\xff' does not print"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    const CompileResult r = compileSong(replaced(kSong, "\"lead synth\"", c.label), "bad.song");
    if (c.message.empty()) {
      ASSERT_TRUE(r.ok) << r.error;
      continue;
    }
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.substr(0, c.message.size()), c.message);
    // Even a one-mebibyte label must give a message within kMaxMessageBytes.
    EXPECT_LE(r.error.size(), kMaxMessageBytes);
  }
}

TEST(SongCompiler, TheCompiledInTablesPrintBackToThemselves) {
  // The tables built into the program are copied into a SongImage, printed and compiled back, and
  // must compare equal.
  const SongImage compiled = SongImage::copyOf(compiledSong(), compiledPatch());
  const std::string printed = printSong(compiled);
  const CompileResult again = compileSong(printed, "dump");
  ASSERT_TRUE(again.ok) << again.error;
  EXPECT_TRUE(sameTables(compiled, again.image));
}

TEST(SongSyntax, NotesByNameAndNumber) {
  const struct {
    const char* text;
    int note;  // -1: not a note
  } cases[] = {{"C-2", 36}, {"F#3", 54}, {"c-4", 60}, {"A-4", 69}, {"B-0", 23}, {"C-0", 12}, {"G-9", 127},
               {"0", 0},    {"127", 127}, {"G#9", -1}, {"128", -1}, {"H-2", -1}, {"E#2", -1}, {"C+2", -1},
               {"C-", -1},  {"C-10", -1}, {"-1", -1}};
  // A name's number is 12*(octave+1) plus the semitone. C-0 is 12, C-4 is 12*5 = 60, F#3 is 48+6 =
  // 54, and G-9 is 120+7 = 127. Plain numbers 0-127 are also notes.
  for (const auto& c : cases) {
    std::int32_t note = -1;
    const bool ok = parseNote(c.text, note);
    EXPECT_EQ(ok, c.note >= 0) << c.text;
    if (ok) {
      EXPECT_EQ(note, c.note) << c.text;
    }
  }
  // Every note number prints to a name that reads back to the same number.
  for (std::int32_t n = 0; n < 128; ++n) {
    std::int32_t back = -1;
    ASSERT_TRUE(parseNote(noteName(n), back)) << noteName(n);
    EXPECT_EQ(back, n);
  }
  EXPECT_EQ(noteName(36), "C-2");
  EXPECT_EQ(noteName(62), "D-4");
}

TEST(SongSyntax, FloatsPrintShortAndReadBackToTheSameBits) {
  // These bit patterns include 1.0, -0.0, the smallest subnormal, the largest finite float and
  // -100.0. They must print and read back bit for bit, so -0.0 keeps its sign.
  for (std::uint32_t bits : {0x4171E3C8u, 0x3F800000u, 0x80000000u, 0x00000001u, 0x7F7FFFFFu, 0xC2C80000u}) {
    const float v = std::bit_cast<float>(bits);
    float back = 0.0f;
    ASSERT_TRUE(parseFloat(formatFloat(v), back)) << formatFloat(v);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(back), bits) << formatFloat(v);
  }
  EXPECT_EQ(formatFloat(std::bit_cast<float>(0x4171E3C8u)), "15.118111");
  float v = 0.0f;
  // Infinity, a value past the float range and trailing characters are refused.
  EXPECT_FALSE(parseFloat("inf", v));
  EXPECT_FALSE(parseFloat("1e99", v));
  EXPECT_FALSE(parseFloat("1.5x", v));
}

TEST(DeviceCatalog, EveryTypeIsFoundByItsNameAndNumberAndNamesItsParametersAndInputs) {
  // The facts themselves are the devices' own declarations; what the
  // compiler relies on is that it can find each one both ways and read its
  // parameters and modulation inputs back by name.
  const auto catalog = deviceCatalog();
  ASSERT_FALSE(catalog.empty());
  for (const DeviceInfo& d : catalog) {
    SCOPED_TRACE(d.name);
    // Each catalog entry must be found by name and by its modulator flag and type, as the very
    // same object.
    EXPECT_EQ(findDevice(d.name), &d);
    EXPECT_EQ(findDeviceType(d.modulator, d.type), &d);
    EXPECT_TRUE(d.inVoice || d.inChannel);
    EXPECT_GE(d.outputs, 1);
    EXPECT_NE(d.create, nullptr);
    // Parameter and group numbers are 1-based, so 0 is left free. An empty group name maps to 0.
    for (std::size_t p = 0; p < d.params.size(); ++p) EXPECT_EQ(d.paramIndex(d.params[p].name), int(p + 1));
    for (std::size_t g = 0; g < d.groups.size(); ++g) {
      if (!d.groups[g].empty()) {
        EXPECT_EQ(d.groupNumber(d.groups[g]), int(g + 1));
      }
    }
    EXPECT_EQ(d.groupNumber(""), 0);
  }
  // Levels: the voice cannot hold the voice bus, chorus or reverb; the
  // channel cannot hold the note-playing oscillators, the amplitude envelope
  // or the envelope modulator.
  for (const char* voiceOnly : {"osc", "ampenv", "spectral", "envmod"}) {
    EXPECT_TRUE(findDevice(voiceOnly)->inVoice && !findDevice(voiceOnly)->inChannel) << voiceOnly;
  }
  for (const char* channelOnly : {"voicebus", "chorus", "reverb"}) {
    EXPECT_TRUE(!findDevice(channelOnly)->inVoice && findDevice(channelOnly)->inChannel) << channelOnly;
  }
  // The splitter is checked for two outputs, which the '3.1' source reference in kSong relies on.
  EXPECT_EQ(findDevice("splitter")->outputs, 2);
}

}  // namespace
}  // namespace vellamorn
