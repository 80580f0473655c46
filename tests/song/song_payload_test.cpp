// The song a standalone player carries: every song the compiler accepts
// comes back from its payload table for table, and a damaged or doctored
// payload is refused with one line that says what is wrong, by both readers
// (the bytes of a whole file, and the player's own file on disk).
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <string>
#include <vector>

#include "engine/param_address.h"
#include "song/device_catalog.h"
#include "song/song_payload.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Stands for the player program the payload is appended to.
const Bytes& program() {
  // Built once and kept for every caller. Its 4096 bytes follow the index, so each test sees the
  // same program ahead of the payload.
  static const Bytes bytes = [] {
    Bytes b(4096);
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = static_cast<std::uint8_t>(i * 37 + 11);
    return b;
  }();
  return bytes;
}

// Returns a copy of the program with the payload after its last byte, the shape of a player
// carrying a song. A reader must therefore find the payload from the file's end and not from its
// start.
Bytes attached(const Bytes& payload) {
  Bytes file = program();
  file.insert(file.end(), payload.begin(), payload.end());
  return file;
}

// The trailer as the layout in song_payload.h describes it, written here
// again so that the encoder is held to the description.
Bytes withTrailer(Bytes body, std::uint32_t version = kSongPayloadVersion) {
  // Length and checksum cover only the body as passed in, so both are taken before the trailer is
  // pushed onto it. The trailer is 24 bytes: the 8-byte magic, then version, length and checksum,
  // each low byte first. A 300-byte body gets the length bytes 2C 01 00 00 00 00 00 00.
  const std::uint64_t length = body.size();
  const std::uint32_t checksum = crc32(body);
  // Iterating a std::string stops before its terminating zero, so exactly the eight magic bytes
  // are pushed.
  for (char c : std::string("VLMNSONG")) body.push_back(static_cast<std::uint8_t>(c));
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(version >> (8 * i)));
  for (int i = 0; i < 8; ++i) body.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
  for (int i = 0; i < 4; ++i) body.push_back(static_cast<std::uint8_t>(checksum >> (8 * i)));
  return body;
}

// Drops kSongPayloadTrailerBytes from the end, leaving the tables' bytes that a case can edit and
// wrap again with withTrailer. The payload must be at least that long.
Bytes bodyOf(const Bytes& payload) { return Bytes(payload.begin(), payload.end() - kSongPayloadTrailerBytes); }

// A non-ASCII title and an empty line among three, so round trips carry multi-byte UTF-8 and an
// empty string as well as plain text.
SongCredits someCredits() {
  return {"Nocturne für Ölfässer ♪", "Ada Lovelace", {"mixed at 44100 Hz", "", "thanks to everyone"}};
}

// The file at `path` holds `bytes`; removed when the test ends.
class TempFile {
 public:
  // The object's address goes into the name, so TempFiles alive at the same time get different
  // files. The stream closes when the constructor returns, so the bytes are on disk before path()
  // is used.
  explicit TempFile(const Bytes& bytes) {
    path_ = (std::filesystem::temp_directory_path() /
             ("vellamorn_payload_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".bin"))
                .string();
    std::ofstream out(path_, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // Removing a file that is already gone returns false instead of throwing.
  ~TempFile() { std::filesystem::remove(path_); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Pins crc32 to the common CRC-32, whose check value over the ASCII digits 1 to 9 is 0xCBF43926.
// An empty input gives 0, which the empty-body case below also relies on.
TEST(SongPayload, Crc32GivesTheStandardCheckValue) {
  const std::string check = "123456789";
  EXPECT_EQ(crc32(std::span(reinterpret_cast<const std::uint8_t*>(check.data()), check.size())), 0xCBF43926u);
  EXPECT_EQ(crc32({}), 0u);
}

// The credits are replaced first, so every round trip also carries non-ASCII text. checkSongTables
// must accept the image before encoding, so that a refusal on reading is the reader's own.
void expectRoundTrip(const SongImage& original, const std::string& name) {
  SCOPED_TRACE(name);
  SongImage image = original;
  image.credits = someCredits();
  EXPECT_EQ(checkSongTables(image, builtinDevices()), "");
  const Bytes payload = encodeSongPayload(image);
  // The bare payload is a file that is only the song. The attached one makes the reader skip 4096
  // bytes of program before the body starts.
  for (const Bytes& file : {payload, attached(payload)}) {
    const AttachedSong song = readSongPayload(file, builtinDevices());
    // ASSERT ends this call on a refusal, so empty tables are never compared, and it prints the
    // reader's one-line reason.
    ASSERT_EQ(song.status, PayloadStatus::Song) << song.problem;
    EXPECT_TRUE(sameTables(song.image, image));
    EXPECT_EQ(song.image.credits.title, image.credits.title);
    EXPECT_EQ(song.image.credits.author, image.credits.author);
    EXPECT_EQ(song.image.credits.lines, image.credits.lines);
  }
  // The disk reader opens and reads the whole player file itself; it must give the same tables and
  // credit lines.
  const TempFile file(attached(payload));
  const AttachedSong song = readAttachedSong(file.path(), builtinDevices());
  ASSERT_EQ(song.status, PayloadStatus::Song) << song.problem;
  EXPECT_TRUE(sameTables(song.image, image));
  EXPECT_EQ(song.image.credits.lines, image.credits.lines);
}

TEST(SongPayload, EverySongOfTheTreeComesBackAndPassesTheChecks) {
  // The tree's own song, plus every .song file directly inside examples and tests/songs.
  // directory_iterator does not descend into subfolders.
  const std::filesystem::path root = VELLAMORN_SOURCE_DIR;
  std::vector<std::filesystem::path> sources = {root / "song/vellamorn.song"};
  for (const char* folder : {"examples", "tests/songs"}) {
    for (const auto& entry : std::filesystem::directory_iterator(root / folder)) {
      if (entry.path().extension() == ".song") sources.push_back(entry.path());
    }
  }
  // If the folders held no songs, the loop would pass after checking only one file. At least six
  // sources are required.
  ASSERT_GE(sources.size(), 6u);
  for (const auto& source : sources) {
    const CompileResult compiled = compileSongFile(source.string());
    ASSERT_TRUE(compiled.ok) << compiled.error;
    expectRoundTrip(compiled.image, source.filename().string());
  }
  // The song built into the player, copied from its compiled tables and patch, must round-trip
  // like the files.
  expectRoundTrip(SongImage::copyOf(compiledSong(), compiledPatch()), "the built-in song");
}

// A value outside its parameter's declared range, a symbolic parameter given
// as a plain number and a tempo faster than a row a block are only warnings
// of the compiler: a player refusing them would refuse songs it was built for.
TEST(SongPayload, WhatTheCompilerOnlyWarnsOfIsAccepted) {
  // Every odd value here is finite: a tempo of 100000, a waveform of 7.5, a transpose of 500, a
  // rate of -40, a route amount of 1e30, a fine tune of -1e20 and a word of 0x7fffffff. The
  // reader's checks refuse only what the table cases below name, such as NaN and infinity, so
  // these must pass.
  const CompileResult compiled = compileSong(
      "tempo 100000\nrows 4\npositions 1\n"
      "instrument 0\n  voice 0 osc\n    waveform 7.5 transpose 500\n"
      "  mod 3 lfo\n    rateHz -40\n    route channel 29 1 1e30\n"
      "  channel 29 gain\n    gain 900\n"
      "track 0\n  order 1\n  pattern 1\n    0 C-4\n    1 set voice 0 fineTune -1e20\n    2 word 0x7fffffff\n",
      "warned.song");
  ASSERT_TRUE(compiled.ok) << compiled.error;
  // Without warnings the song would not show that the compiler objected to anything, and its
  // acceptance would prove nothing.
  EXPECT_FALSE(compiled.warnings.empty());
  const AttachedSong song = readSongPayload(encodeSongPayload(compiled.image), builtinDevices());
  EXPECT_EQ(song.status, PayloadStatus::Song) << song.problem;
}

TEST(SongPayload, AFileWithoutAPayloadIsTheBarePlayer) {
  // An empty file, three bytes (too few for a trailer) and the program alone. None of them ends in
  // the magic, so each is the bare player: status None and no problem, on both readers.
  for (const Bytes& file : {Bytes{}, Bytes{1, 2, 3}, program()}) {
    const AttachedSong song = readSongPayload(file, builtinDevices());
    EXPECT_EQ(song.status, PayloadStatus::None);
    EXPECT_EQ(song.problem, "");
    const TempFile onDisk(file);
    EXPECT_EQ(readAttachedSong(onDisk.path(), builtinDevices()).status, PayloadStatus::None);
  }
}

TEST(SongPayload, AProgramThatCannotBeReadIsSaidSo) {
  // An unreadable file is Damaged rather than None. The message gives the path and the system's
  // error text in parentheses, here the text for a missing file.
  const AttachedSong song = readAttachedSong("/nonexistent/vellamorn-song", builtinDevices());
  EXPECT_EQ(song.status, PayloadStatus::Damaged);
  EXPECT_EQ(song.problem, "cannot read the song payload from /nonexistent/vellamorn-song (No such file or directory)");
}

// A small song whose tables the cases below take apart. Channel 0's device
// records: voice osc 0, filter 4, mixer 32 (bytes 0-11), channel voicebus 0
// and gain 29 (12-19), mod envmod 16 (20-24), settings (25-28). Pattern 1:
// entries 0 note-on, 1-2 a parameter event and its value, 3 note-off;
// pattern 2: entry 4.
const SongImage& baseImage() {
  // Compiled once on first use. A compile failure is reported by whichever test first asks for the
  // image, and the image is returned all the same.
  static const SongImage image = [] {
    const CompileResult compiled = compileSong(
        "tempo 120\nrows 16\npositions 2\n"
        "instrument 0\n"
        "  voice 0 osc\n    waveform saw\n"
        "  voice 4 filter\n    in 0 <- 0.0\n    cutoff 12\n"
        "  voice 32 mixer\n    in 0 <- 4.0\n"
        "  mod 16 envmod\n    attackTime 0.01\n    route voice 4 cutoff 24\n"
        "  channel 0 voicebus\n"
        "  channel 29 gain\n    in 0 <- 0.0\n"
        "track 0\n  order 1 2\n"
        "  pattern 1\n    0 C-4\n    4 set voice 4 cutoff 20\n    8 off C-4\n"
        "  pattern 2\n    0 E-4 100\n",
        "base.song");
    EXPECT_TRUE(compiled.ok) << compiled.error;
    SongImage built = compiled.image;
    built.credits = someCredits();
    return built;
  }();
  return image;
}

TEST(SongPayload, TheBaseSongHasTheLayoutTheCasesAssume) {
  const SongImage& image = baseImage();
  // 29 bytes: three 4-byte voice records, two 4-byte channel records, one 5-byte modulator record
  // and the 4-byte settings record, so 12 + 8 + 5 + 4. The first byte of each record is its slot.
  ASSERT_EQ(image.deviceRecords.size(), 29u);
  EXPECT_EQ(image.deviceRecords[4], 4);    // filter's slot
  EXPECT_EQ(image.deviceRecords[12], 0);   // voicebus's slot
  EXPECT_EQ(image.deviceRecords[20], 16);  // envmod's slot
  EXPECT_EQ(image.deviceRecords[25], 0);   // settings: slot 0, type 255
  EXPECT_EQ(image.deviceRecords[26], 255);
  // Pattern 0 is the shared empty one, size 0. Pattern 1 holds the note-on, the parameter event,
  // its value and the note-off, 4 entries, and pattern 2 holds one.
  ASSERT_EQ(image.patternSizes, (std::vector<std::int32_t>{0, 4, 1}));
  EXPECT_NE(image.eventWords[1] & kParameterEventBit, 0u);
  ASSERT_EQ(image.routeRecords.size(), 1u);
  // The unbroken base must pass, so each table case below fails only for the one thing it changes.
  EXPECT_EQ(checkSongTables(image, builtinDevices()), "");
}

// One doctored-table case: the name for SCOPED_TRACE, the edit applied to a copy of the base
// image, and the text checkSongTables must return.
struct TableCase {
  const char* what;
  std::function<void(SongImage&)> breakIt;
  std::string problem;  // after "the song's tables: "
};

// Floats no compiled song holds, but which a doctored payload can carry in any float field.
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInfinity = std::numeric_limits<float>::infinity();

// Event words are 32-bit integers, so a value entry holds its float's bit pattern; bit_cast gives
// those bits unchanged.
std::uint32_t bitsOf(float value) { return std::bit_cast<std::uint32_t>(value); }

// Orders are stored track by track. With 2 positions, index 1 is track 0's second position and
// index 10 is track 5's first, hence "tracks 0 and 5"; the "14 x 2" is 14 lists of 2 positions.
// Event times count rows from the previous entry: a time of 12 after the event at row 4 lands at
// row 16, and a value entry's time of 1 puts it a row after its event. Note words are status <<
// 16, note << 8, velocity.
const TableCase kTableCases[] = {
    {"no order positions", [](SongImage& s) { s.orderPositions = 0; s.orders.clear(); },
     "the song has 0 order positions, not 1-255"},
    {"300 order positions", [](SongImage& s) { s.orderPositions = 300; s.orders.assign(14 * 300, 0); },
     "the song has 300 order positions, not 1-255"},
    {"order lists of the wrong size", [](SongImage& s) { s.orders.pop_back(); },
     "the order lists hold 27 entries, not 14 x 2"},
    {"a pattern number past the count", [](SongImage& s) { s.orders[1] = 3; },
     "track 0 plays pattern 3, which does not exist"},
    {"a pattern two tracks play", [](SongImage& s) { s.orders[2 * 5] = 1; },
     "pattern 1 is played by tracks 0 and 5; a pattern belongs to one track"},
    {"a tempo that is not a number", [](SongImage& s) { s.songTempo = kNaN; }, "the song's tempo is not a positive number"},
    {"a tempo of 0", [](SongImage& s) { s.songTempo = 0.0f; }, "the song's tempo is not a positive number"},
    {"an infinite tempo", [](SongImage& s) { s.songTempo = kInfinity; }, "the song's tempo is not a positive number"},
    {"257 rows", [](SongImage& s) { s.rowsPerPattern = 257; }, "the song has 257 rows per pattern, not 1-256"},
    {"no pattern at all", [](SongImage& s) { s.patternSizes.clear(); }, "the song has 0 patterns, not 1-256"},
    {"events in pattern 0", [](SongImage& s) { s.patternSizes = {1, 3, 1}; },
     "pattern 0, the shared empty one, holds events"},
    {"a negative pattern size", [](SongImage& s) { s.patternSizes = {0, -1, 6}; }, "pattern 1 has a negative size"},
    {"sizes that miss an entry", [](SongImage& s) { s.patternSizes = {0, 4, 0}; },
     "the patterns' sizes add up to 4 entries; the song holds 5"},
    {"times and words of different counts", [](SongImage& s) { s.eventTimes.push_back(0); },
     "the song has 6 event times for 5 event words"},
    {"an event past the last row", [](SongImage& s) { s.eventTimes[3] = 12; },
     "pattern 1 has an event at row 16, past its 16 rows"},
    {"a parameter event without its value entry",
     [](SongImage& s) {
       // Copying entry 1's whole word keeps both the parameter bit and its address, so the missing
       // value entry is the only fault.
       s.eventWords[3] = s.eventWords[1];  // the note-off becomes a parameter event, last in its pattern
     },
     "pattern 1 ends with a parameter event without its value"},
    {"a parameter value a row late", [](SongImage& s) { s.eventTimes[2] = 1; },
     "pattern 1 has a parameter value entry a row after its event"},
    {"a parameter event to NaN", [](SongImage& s) { s.eventWords[2] = bitsOf(kNaN); },
     "pattern 1 sets a parameter to a value that is not a finite number"},
    {"a parameter event naming a missing slot",
     [](SongImage& s) { s.eventWords[1] = kParameterEventBit | ParamAddress::parameter(0, 5, 1); },
     "pattern 1 sets address 5010, where the instrument has no device"},
    {"a parameter event past the device's parameters",
     [](SongImage& s) { s.eventWords[1] = kParameterEventBit | ParamAddress::parameter(3, 0, 5); },
     "pattern 1 sets parameter 5 of settings, which has 4"},
    {"a parameter event to a modulation input", [](SongImage& s) { s.eventWords[1] = kParameterEventBit | 4003; },
     "pattern 1 sets address 4003, which is not a parameter address"},
    {"a parameter event beyond the scopes", [](SongImage& s) { s.eventWords[1] = kParameterEventBit | 4000010; },
     "pattern 1 sets address 4000010, which is not a parameter address"},
    {"a note above 127", [](SongImage& s) { s.eventWords[0] = kNoteOnStatus << 16 | 200 << 8 | 100; },
     "pattern 1 plays note 200 at velocity 100; both must be 0-127"},
    {"a velocity above 127", [](SongImage& s) { s.eventWords[4] = kNoteOffStatus << 16 | 60 << 8 | 128; },
     "pattern 2 plays note 60 at velocity 128; both must be 0-127"},
    {"an unplayed pattern no instrument fits",
     [](SongImage& s) { s.orders[0] = 0; s.eventWords[1] = kParameterEventBit | ParamAddress::parameter(1, 7, 1); },
     "pattern 1, which no track plays, sets parameters no instrument has"},

    {"patch counts of the wrong size", [](SongImage& s) { s.patchCounts.pop_back(); },
     "the patch counts hold 55 entries, not 56"},
    {"an unknown device type", [](SongImage& s) { s.deviceRecords[4 + kRecordType] = 200; },
     "channel 0 voice slot 4 names device type 200, which this player does not know"},
    {"an unknown modulator type", [](SongImage& s) { s.deviceRecords[20 + kRecordType] = 3; },
     "channel 0 mod slot 16 names modulator type 3, which this player does not know"},
    {"a slot past the voice's", [](SongImage& s) { s.deviceRecords[8] = 33; },
     "channel 0 has a voice device in slot 33, outside 0-32"},
    {"a device at a level it cannot live at", [](SongImage& s) { s.deviceRecords[12 + kRecordType] = 2; },
     "channel 0 channel slot 0 holds ampenv, which cannot live at channel level"},
    {"a device in a voice that cannot live there", [](SongImage& s) { s.deviceRecords[0 + kRecordType] = 4; },
     "channel 0 voice slot 0 holds voicebus, which cannot live in a voice"},
    {"two devices in one slot", [](SongImage& s) { s.deviceRecords[4] = 0; }, "channel 0 voice slot 0 holds two devices"},
    {"more values than the device has parameters", [](SongImage& s) { s.deviceRecords[0 + kRecordParamCount] = 99; },
     "channel 0 voice slot 0 gives 99 values; osc has 7 parameters"},
    {"a settings record in slot 1", [](SongImage& s) { s.deviceRecords[25] = 1; },
     "channel 0's settings record names slot 1 and type 255 (it must be slot 0, type 255)"},
    {"settings with three values", [](SongImage& s) { s.deviceRecords[25 + kRecordParamCount] = 3; },
     "channel 0's settings record holds 3 values, not 4"},
    {"an input connected twice", [](SongImage& s) { s.deviceRecords[8 + kRecordConnectionCount] = 2; },
     "channel 0 voice slot 32 connects input 0 twice"},
    {"an instrument without settings", [](SongImage& s) { s.patchCounts[3] = 0; s.deviceRecords.resize(25); },
     "channel 0 has 0 settings records; an instrument has one"},
    {"a device record cut short", [](SongImage& s) { s.deviceRecords.resize(27); },
     "the device records end inside channel 0's"},
    {"a device record left over", [](SongImage& s) { s.deviceRecords.push_back(0); },
     "the device records hold 1 bytes more than the patch counts name"},
    {"a connection from a higher slot", [](SongImage& s) { s.connectionRecords[kConnectionSourceSlot] = 32; },
     "channel 0 voice slot 4 reads slot 32, which is not below it"},
    {"a connection from an empty slot", [](SongImage& s) { s.connectionRecords[kConnectionSourceSlot] = 2; },
     "channel 0 voice slot 4 reads slot 2, which holds no device"},
    {"a connection to an input the device lacks", [](SongImage& s) { s.connectionRecords[kConnectionInput] = 9; },
     "channel 0 voice slot 4 connects input 9; filter has 1"},
    {"a connection from an output the source lacks",
     [](SongImage& s) { s.connectionRecords[kConnectionSourceOutput] = 5; },
     "channel 0 voice slot 4 reads output 5 of slot 0; osc has 1"},
    {"a connection naming another level", [](SongImage& s) { s.connectionRecords[kConnectionCategory] = 1; },
     "channel 0 voice slot 4's connection names another level"},
    {"connection records left over", [](SongImage& s) { s.connectionRecords.insert(s.connectionRecords.end(), 4, 0); },
     "the connection records hold 4 bytes more than the devices name"},
    {"connection records cut short", [](SongImage& s) { s.connectionRecords.resize(6); },
     "the connection records end inside channel 0 voice slot 32's"},
    {"a parameter value of NaN", [](SongImage& s) { s.paramValues[0] = kNaN; },
     "channel 0 voice slot 0's waveform is not a finite number"},
    {"a parameter value of infinity", [](SongImage& s) { s.paramValues.back() = -kInfinity; },
     "channel 0 settings slot 0's spare is not a finite number"},
    {"parameter values left over", [](SongImage& s) { s.paramValues.push_back(1.0f); },
     "the parameter values hold 1 values more than the devices name"},
    {"parameter values cut short", [](SongImage& s) { s.paramValues.pop_back(); },
     "the parameter values end inside channel 0 settings slot 0's"},
    {"a route amount of NaN", [](SongImage& s) { s.routeRecords[0].amount = kNaN; },
     "channel 0 mod slot 16's route amount is not a finite number"},
    {"a route to an empty slot", [](SongImage& s) { s.routeRecords[0].target = ParamAddress::modInput(0, 9, 1); },
     "channel 0 mod slot 16 routes to voice slot 9, which holds no device"},
    {"a route to a modulation input the device lacks",
     [](SongImage& s) { s.routeRecords[0].target = ParamAddress::modInput(0, 4, 77); },
     "channel 0 mod slot 16 routes to modulation input 77 of filter, which has 4"},
    {"a route to a modulator", [](SongImage& s) { s.routeRecords[0].target = ParamAddress::modInput(2, 16, 1); },
     "channel 0 mod slot 16 routes to 2016001, which is not a voice or channel device's input"},
    {"a voice modulator routed to a channel device",
     [](SongImage& s) { s.routeRecords[0].target = ParamAddress::modInput(1, 29, 1); },
     "channel 0 mod slot 16 is a voice-level modulator routed to a channel device"},
    {"route records left over", [](SongImage& s) { s.routeRecords.push_back(s.routeRecords[0]); },
     "the route records hold 1 routes more than the modulators name"},
    {"route records cut short", [](SongImage& s) { s.routeRecords.clear(); },
     "the route records end inside channel 0 mod slot 16's"},

    {"a control character in the title", [](SongImage& s) { s.credits.title = "one\ttwo"; },
     "the song's title holds a control character or a byte that is not UTF-8"},
    {"an escape in the author", [](SongImage& s) { s.credits.author = "\x1b[31mred"; },
     "the song's author holds a control character or a byte that is not UTF-8"},
    {"a delete in a line", [](SongImage& s) { s.credits.lines[0] = "a\x7f"; },
     "the song's credit line 1 holds a control character or a byte that is not UTF-8"},
    {"a C1 control in a line", [](SongImage& s) { s.credits.lines[1] = "\xc2\x85"; },
     "the song's credit line 2 holds a control character or a byte that is not UTF-8"},
    {"a byte that is not UTF-8", [](SongImage& s) { s.credits.lines[2] = "caf\xe9"; },
     "the song's credit line 3 holds a control character or a byte that is not UTF-8"},
    {"an overlong encoding", [](SongImage& s) { s.credits.title = "\xc0\xaf"; },
     "the song's title holds a control character or a byte that is not UTF-8"},
    {"a surrogate", [](SongImage& s) { s.credits.title = "\xed\xa0\x80"; },
     "the song's title holds a control character or a byte that is not UTF-8"},
    {"a character cut short", [](SongImage& s) { s.credits.title = "note \xe2\x99"; },
     "the song's title holds a control character or a byte that is not UTF-8"},
    {"a title of 121 bytes", [](SongImage& s) { s.credits.title.assign(121, 'x'); },
     "the song's title has 121 bytes, more than 120"},
    {"nine credit lines", [](SongImage& s) { s.credits.lines.assign(9, "x"); },
     "the song has 9 credit lines, more than 8"},
};

// Each broken image is checked directly, then encoded and read back. The encoder wraps it under a
// valid checksum, so only the reader's table checks stand in the way, and the reader must give the
// same text after the "the song's tables: " prefix.
TEST(SongPayload, DoctoredTablesUnderAValidChecksumAreRefused) {
  for (const TableCase& c : kTableCases) {
    SCOPED_TRACE(c.what);
    SongImage image = baseImage();
    c.breakIt(image);
    EXPECT_EQ(checkSongTables(image, builtinDevices()), c.problem);
    const AttachedSong song = readSongPayload(attached(encodeSongPayload(image)), builtinDevices());
    EXPECT_EQ(song.status, PayloadStatus::Damaged);
    EXPECT_EQ(song.problem, "the song's tables: " + c.problem);
  }
}

// A pattern that no order list names was still written in some track: its
// parameter events need only fit one instrument.
TEST(SongPayload, APatternNoTrackPlaysNeedsOneInstrumentItFits) {
  // Pointing track 0's first position at pattern 0 leaves pattern 1 unplayed. Its parameter event
  // still fits instrument 0, so the song passes, unlike the unplayed case in kTableCases, whose
  // event names a slot no instrument fills.
  SongImage image = baseImage();
  image.orders[0] = 0;
  EXPECT_EQ(checkSongTables(image, builtinDevices()), "");
}

// Building an instrument must fit its channel's command queue, which the
// compiler holds a source to; a song exactly at the limit plays.
TEST(SongPayload, AnInstrumentBeyondItsCommandQueueIsRefused) {
  // One filter and ten lfo modulators routed to its cutoff: nine carry 255 routes and the last
  // 250, 2545 in all. The check must accept this song, which sits exactly at the 2560-command
  // limit.
  std::string source = "tempo 120\nrows 4\npositions 1\ninstrument 0\n  voice 4 filter\n";
  for (int m = 0; m < 10; ++m) {
    source += "  mod " + std::to_string(m) + " lfo\n";
    for (int r = 0; r < (m < 9 ? 255 : 250); ++r) source += "    route voice 4 cutoff 1\n";
  }
  const CompileResult compiled = compileSong(source, "full.song");
  ASSERT_TRUE(compiled.ok) << compiled.error;
  EXPECT_EQ(checkSongTables(compiled.image, builtinDevices()), "");
  // One more route on the last modulator, whose record's route count is
  // byte 4 of the tenth five-byte record after the filter's four.
  SongImage image = compiled.image;
  // Asserting the old count first shows that the edit below lands on the last modulator's route
  // count and not on some other byte.
  ASSERT_EQ(image.deviceRecords[4 + 9 * kModulatorRecordBytes + kRecordRouteCount], 250);
  image.deviceRecords[4 + 9 * kModulatorRecordBytes + kRecordRouteCount] = 251;
  // Appending a copy of the last route keeps the route records matching the counts. That leaves
  // the queue size, 2561 against 2560, as the only failure.
  image.routeRecords.push_back(image.routeRecords.back());
  EXPECT_EQ(checkSongTables(image, builtinDevices()),
            "channel 0's instrument needs 2561 commands, more than a channel's queue holds (2560)");
}

// The longest credits the limits allow, in characters of two to four bytes.
TEST(SongPayload, CreditsAtTheirLimitsAreAccepted) {
  // Each limit is met exactly, in bytes: a 120-byte ASCII title, an author of 40 three-byte
  // characters, and eight lines that each mix a four-, a two- and a three-byte character. Valid
  // multi-byte UTF-8 must pass the control-character check.
  SongImage image = baseImage();
  image.credits.title = std::string(120, 'T');
  image.credits.author = "";
  for (int i = 0; i < 40; ++i) image.credits.author += "\xe2\x99\xaa";  // 40 x U+266A, 120 bytes
  image.credits.lines.assign(8, "\xf0\x9f\x8e\xb9 \xc3\xa9 \xef\xbf\xbd");
  EXPECT_EQ(checkSongTables(image, builtinDevices()), "");
}

// One whole-file case: a builder for the file's bytes, and the status and problem both readers
// must return.
struct FileCase {
  const char* what;
  std::function<Bytes()> file;
  PayloadStatus status;
  std::string problem;
};

// Encoded afresh on each call, so cases that edit the bytes never share a buffer.
Bytes basePayload() { return encodeSongPayload(baseImage()); }

// Drops the last `bytes` bytes; the caller keeps the count within the file's size.
Bytes cutBy(Bytes file, std::size_t bytes) {
  file.resize(file.size() - bytes);
  return file;
}

// fromEnd counts 1 as the last byte. XOR with 0x10 always changes the byte: the version's low byte
// 1 becomes 0x11, version 17.
Bytes flipped(Bytes file, std::size_t fromEnd) {
  file[file.size() - fromEnd] ^= 0x10;
  return file;
}

// The trailer's fields as they stand from the file's end.
constexpr std::size_t kVersionFromEnd = 16;
// The checksum's 4 bytes come last, so the length starts 12 bytes from the end, the version 16 and
// the magic 24.
constexpr std::size_t kLengthFromEnd = 12;

Bytes withLength(Bytes file, std::uint64_t length) {
  // Rewrites the eight length bytes, low byte first. The checksum covers only the body, so it
  // stays valid and the length check is what decides.
  for (int i = 0; i < 8; ++i) file[file.size() - kLengthFromEnd + i] = static_cast<std::uint8_t>(length >> (8 * i));
  return file;
}

// Messages shared by several cases below.
const std::string kChecksum = "the song payload's checksum does not match: the file is damaged";
const std::string kTrailerCut = "the song payload is cut short: the end of its trailer is missing";
const std::string kTablesCut = "the song payload is cut short: its tables end before they are complete";

// Cuts of 1, 9 and 16 bytes leave the magic whole, so a payload is plainly there but its trailer
// is short: Damaged. Cuts of 20 and 40 bytes, and a flip 24 bytes from the end, break the magic,
// and the file reads as a bare player. Flipping the length's low byte moves it by 16, still inside
// the file, so the checksum fails. 2^62 and 67108865 both exceed the 64 MiB cap of 67108864 bytes,
// and the cap is reported before the past-the-start check.
const FileCase kFileCases[] = {
    {"cut inside the trailer's checksum", [] { return cutBy(attached(basePayload()), 1); }, PayloadStatus::Damaged,
     kTrailerCut},
    {"cut inside the trailer's length", [] { return cutBy(attached(basePayload()), 9); }, PayloadStatus::Damaged,
     kTrailerCut},
    {"cut just after the magic", [] { return cutBy(attached(basePayload()), 16); }, PayloadStatus::Damaged,
     kTrailerCut},
    // Without its magic the end of the file looks like any program's.
    {"cut inside the magic", [] { return cutBy(attached(basePayload()), 20); }, PayloadStatus::None, ""},
    {"cut inside the body", [] { return cutBy(attached(basePayload()), 40); }, PayloadStatus::None, ""},
    {"a body that lost bytes, after a program",
     [] {
       // Ten bytes leave the body while the length still names the full body. The reader reaches
       // ten bytes back into the program, and the checksum over those bytes fails.
       Bytes file = attached(basePayload());
       const auto body = file.begin() + static_cast<std::ptrdiff_t>(program().size());
       file.erase(body + 10, body + 20);
       return file;
     },
     PayloadStatus::Damaged, kChecksum},
    {"a body that lost bytes, alone",
     [] {
       // Without a program ahead of it, the same loss makes the stated length longer than
       // everything before the trailer. The message quotes the intact body's length, which the
       // trailer still carries.
       Bytes file = basePayload();
       file.erase(file.begin() + 10, file.begin() + 20);
       return file;
     },
     PayloadStatus::Damaged, "the song payload's length (" + std::to_string(bodyOf(basePayload()).size()) +
                                 " bytes) runs past the start of the file"},
    {"a flipped byte in the body", [] { return flipped(attached(basePayload()), 100); }, PayloadStatus::Damaged,
     kChecksum},
    {"a flipped byte of the checksum", [] { return flipped(attached(basePayload()), 1); }, PayloadStatus::Damaged,
     kChecksum},
    {"a flipped byte of the length", [] { return flipped(attached(basePayload()), kLengthFromEnd); },
     PayloadStatus::Damaged, kChecksum},
    {"a flipped byte of the version", [] { return flipped(attached(basePayload()), kVersionFromEnd); },
     PayloadStatus::Damaged, "the song payload is format version 17; this player reads version 1"},
    {"a flipped byte of the magic", [] { return flipped(attached(basePayload()), 24); }, PayloadStatus::None, ""},
    {"another version", [] { return attached(withTrailer(bodyOf(basePayload()), 7)); }, PayloadStatus::Damaged,
     "the song payload is format version 7; this player reads version 1"},
    {"a length past the file", [] { return withLength(attached(basePayload()), 5000); }, PayloadStatus::Damaged,
     "the song payload's length (5000 bytes) runs past the start of the file"},
    {"a huge length", [] { return withLength(attached(basePayload()), std::uint64_t{1} << 62); },
     PayloadStatus::Damaged, "the song payload's length (4611686018427387904 bytes) is more than the 64 MiB a song can take"},
    {"a length one past the cap", [] { return withLength(attached(basePayload()), kMaxSongPayloadBytes + 1); },
     PayloadStatus::Damaged, "the song payload's length (67108865 bytes) is more than the 64 MiB a song can take"},
    {"a body cut short under a valid checksum",
     [] { return attached(withTrailer(cutBy(bodyOf(basePayload()), 3))); }, PayloadStatus::Damaged, kTablesCut},
    {"an empty body", [] { return attached(withTrailer({})); }, PayloadStatus::Damaged, kTablesCut},
    {"a count larger than the body",
     [] {
       // body[3] is the top byte of the four-byte little-endian order count, so the count becomes
       // at least 0x7F000000. Rewrapping gives a valid checksum, so the parser is what meets the
       // bad count.
       Bytes body = bodyOf(basePayload());
       body[3] = 0x7f;  // the order list's count
       return attached(withTrailer(body));
     },
     PayloadStatus::Damaged, kTablesCut},
    {"bytes left over after the tables",
     [] {
       // Under a fresh trailer the tables parse completely and three bytes remain after them.
       Bytes body = bodyOf(basePayload());
       body.insert(body.end(), {1, 2, 3});
       return attached(withTrailer(body));
     },
     PayloadStatus::Damaged, "the song payload has 3 bytes left over after its tables"},
};

// For every case, both readers must agree on status and text. The text must be one line with no
// newline.
TEST(SongPayload, DamagedFilesAreRefusedWithOneLine) {
  for (const FileCase& c : kFileCases) {
    SCOPED_TRACE(c.what);
    const Bytes file = c.file();
    const AttachedSong song = readSongPayload(file, builtinDevices());
    EXPECT_EQ(song.status, c.status);
    EXPECT_EQ(song.problem, c.problem);
    EXPECT_EQ(song.problem.find('\n'), std::string::npos);
    // The disk reader gets the identical bytes through a temp file.
    const TempFile onDisk(file);
    const AttachedSong fromDisk = readAttachedSong(onDisk.path(), builtinDevices());
    EXPECT_EQ(fromDisk.status, c.status);
    EXPECT_EQ(fromDisk.problem, c.problem);
  }
}

// The payload's bytes are those of the layout: the tables' arrays with their
// counts, then the trailer over them.
TEST(SongPayload, TheEncodingFollowsTheDescribedLayout) {
  // A default image with a few fields set, each chosen so its bytes show the encoding. -2 becomes
  // FE FF FF FF, two's complement little-endian. 0x01020304 comes out as 4, 3, 2, 1, low byte
  // first. 1.0f is 0x3F800000, written 00 00 80 3F.
  SongImage image;
  image.orders = {1, 2};
  image.orderPositions = -2;
  image.songTempo = 1.0f;  // 0x3F800000
  image.rowsPerPattern = 0x01020304;
  image.routeRecords = {{7, 2.0f}};
  image.credits = {"T", "", {"L"}};
  // Each array is a four-byte little-endian count and then its elements. Orders take one byte
  // each. A route is a four-byte target followed by a four-byte float amount, so 2.0f appears as
  // 00 00 00 40. A string is its byte count and then its bytes, and the credit lines are a line
  // count followed by each line as a string.
  const Bytes body = {
      2, 0, 0, 0, 1, 2,                // orders
      0xFE, 0xFF, 0xFF, 0xFF,          // orderPositions
      0, 0, 0, 0,                      // eventTimes
      0, 0, 0, 0,                      // eventWords
      0, 0, 0, 0,                      // patternSizes
      0, 0, 0x80, 0x3F,                // songTempo
      4, 3, 2, 1,                      // rowsPerPattern
      0, 0, 0, 0,                      // patchCounts
      0, 0, 0, 0,                      // deviceRecords
      0, 0, 0, 0,                      // connectionRecords
      1, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0, 0x40,  // routeRecords
      0, 0, 0, 0,                      // paramValues
      1, 0, 0, 0, 'T',                 // title
      0, 0, 0, 0,                      // author
      1, 0, 0, 0, 1, 0, 0, 0, 'L',     // lines
  };
  // The expected trailer comes from withTrailer here, so the encoder's trailer is held to the
  // layout as well as its body.
  EXPECT_EQ(encodeSongPayload(image), withTrailer(body));
}

}  // namespace
}  // namespace vellamorn
