// The figures the compiled-in song and its instruments must hold: the sizes of
// every table, the mix of events, the devices the instruments are built from
// and the ranges their envelopes keep to. A score or patch edit that breaks
// one of them fails here with the figure that moved.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <vector>

#include "song/patch_tables.h"
#include "song/song_tables.h"

namespace vellamorn {
namespace {

// Pattern and position counts of the compiled-in song; the last position is the one the song must
// end on.
constexpr int kPatterns = 204;
constexpr int kPositions = 45;
constexpr int kLastPosition = kPositions - 1;

// Row is absolute within its pattern; value means something only for parameter events and is 0
// otherwise.
struct Entry {
  int row;
  std::uint32_t word;
  float value;  // parameter events: the value the next entry carries
};

// Each pattern's entries with absolute rows; a parameter event and its value
// entry become one Entry.
std::vector<std::vector<Entry>> decodePatterns(const SongTables& song) {
  // Patterns sit back to back in the event tables, so index runs on from one pattern to the next
  // and each pattern ends at its start plus its size.
  std::vector<std::vector<Entry>> patterns(song.patternCount);
  std::int32_t index = 0;
  for (int k = 0; k < song.patternCount; ++k) {
    int row = 0;
    const std::int32_t end = index + song.patternSizes[k];
    while (index < end) {
      // Event times are deltas from the previous entry, so rows accumulate: deltas 0, 1, 2 give
      // rows 0, 1 and 3.
      row += song.eventTimes[index];
      const std::uint32_t word = song.eventWords[index];
      // A parameter event takes two entries: the second holds the value's float bits with a delta
      // of 0, so both are consumed together.
      if (word & kParameterEventBit) {
        EXPECT_LT(index + 1, end) << "pattern " << k << ": a parameter event without its value";
        EXPECT_EQ(song.eventTimes[index + 1], 0) << "pattern " << k;
        patterns[k].push_back({row, word, std::bit_cast<float>(song.eventWords[index + 1])});
        index += 2;
      } else {
        patterns[k].push_back({row, word, 0.0f});
        index += 1;
      }
    }
  }
  return patterns;
}

// The status is bits 16 to 23 of an event word.
int status(std::uint32_t word) { return (word >> 16) & 0xFF; }

// Category is which of a channel's four counts the record came from; routes is read only for
// category 2 records.
struct Device {
  int category;
  int slot;
  int type;
  std::vector<float> params;
  std::vector<std::array<int, 3>> inputs;  // input, source slot, source output
  int routes;
};

struct Channel {
  std::vector<Device> devices;  // in record order, the settings record included
  int commands = 0;
};

// Walks the patch tables channel by channel and, within each, the four categories in turn, with
// each record taking its values, connections and routes from cursors that carry across channels.
std::vector<Channel> decodePatch(const PatchTables& patch) {
  std::vector<Channel> channels(kPatchChannelCount);
  const std::uint8_t* record = patch.deviceRecords;
  int connection = 0, route = 0, param = 0;
  for (int c = 0; c < kPatchChannelCount; ++c) {
    for (int j = 0; j < 4; ++j) {
      for (int n = 0; n < patch.patchCounts[c * 4 + j]; ++n) {
        // Only category 2 records have a route-count byte; the others count zero routes.
        Device d{j, record[kRecordSlot], record[kRecordType], {}, {}, j == 2 ? record[kRecordRouteCount] : 0};
        for (int p = 0; p < record[kRecordParamCount]; ++p) d.params.push_back(patch.paramValues[param++]);
        for (int k = 0; k < record[kRecordConnectionCount]; ++k, ++connection) {
          const std::uint8_t* in = patch.connectionRecords + connection * kConnectionBytes;
          d.inputs.push_back({in[kConnectionInput], in[kConnectionSourceSlot], in[kConnectionSourceOutput]});
        }
        route += d.routes;
        Channel& ch = channels[c];
        // One creation unless the type is 255, then one command per input, value and route: a
        // device with one input and one value counts 3.
        ch.commands += (d.type != 255) + int(d.inputs.size()) + int(d.params.size()) + d.routes;
        ch.devices.push_back(d);
        // Category 2 records are kModulatorRecordBytes long, the others kRecordBytes.
        record += j == 2 ? kModulatorRecordBytes : kRecordBytes;
      }
    }
  }
  // Every cursor must stop exactly at its table's end, so a miscounted record shows here.
  EXPECT_EQ(record, patch.deviceRecords + patch.deviceBytes);
  EXPECT_EQ(connection, patch.connectionCount);
  EXPECT_EQ(route, patch.routeCount);
  EXPECT_EQ(param, patch.paramCount);
  return channels;
}

// Skips type-255 records, so a settings record never answers for a slot.
const Device* find(const Channel& channel, int category, int slot) {
  for (const Device& d : channel.devices)
    if (d.category == category && d.slot == slot && d.type != 255) return &d;
  return nullptr;
}

TEST(SongFigures, TablesHaveTheSongsSize) {
  const SongTables& song = compiledSong();
  EXPECT_EQ(song.songTempo, 427.0f);
  EXPECT_EQ(song.rowsPerPattern, 128);
  EXPECT_EQ(song.orderPositions, kPositions);
  ASSERT_EQ(song.patternCount, kPatterns);
  EXPECT_EQ(song.eventCount, 4512);
  std::int32_t sum = 0;
  // The sizes must add up to the event count, since patterns fill the tables back to back.
  for (int k = 0; k < kPatterns; ++k) sum += song.patternSizes[k];
  EXPECT_EQ(sum, song.eventCount);
  // Pattern 0 is empty, so an order entry of 0 plays nothing; every other pattern holds 1 to 114
  // entries.
  EXPECT_EQ(song.patternSizes[0], 0);
  for (int k = 1; k < kPatterns; ++k) {
    EXPECT_GE(song.patternSizes[k], 1) << "pattern " << k;
    EXPECT_LE(song.patternSizes[k], 114) << "pattern " << k;
  }
}

TEST(SongFigures, PatternsAreNumberedInTrackOrder) {
  const SongTables& song = compiledSong();
  ASSERT_EQ(song.patternCount, kPatterns);
  // The owner of each pattern, from the order lists.
  std::vector<int> owner(kPatterns, -1);
  // Order entries of 0 are skipped; any other pattern may belong to only one track.
  for (int t = 0; t < kTrackCount; ++t) {
    for (int p = 0; p < kPositions; ++p) {
      const int k = song.orders[t * kPositions + p];
      if (k == 0) continue;
      ASSERT_LT(k, kPatterns);
      EXPECT_TRUE(owner[k] == -1 || owner[k] == t) << "pattern " << k << " is played by two tracks";
      owner[k] = t;
    }
  }
  // From pattern 2 on, every pattern is played and owners never decrease, so pattern numbers run
  // in track order.
  for (int k = 2; k < kPatterns; ++k) {
    ASSERT_NE(owner[k], -1) << "pattern " << k << " is never played";
    EXPECT_GE(owner[k], owner[k - 1]) << "pattern " << k;
  }
  // Tracks 0, 1 and 13 own 1-14, 15-21 and 200-203.
  const std::vector<std::pair<int, std::pair<int, int>>> ranges = {{0, {1, 14}}, {1, {15, 21}}, {13, {200, 203}}};
  // Each listed track owns exactly its range and no pattern outside it.
  for (const auto& [track, range] : ranges) {
    for (int k = 1; k < kPatterns; ++k) {
      EXPECT_EQ(owner[k] == track, k >= range.first && k <= range.second) << "pattern " << k;
    }
  }
}

TEST(SongFigures, EventMix) {
  const SongTables& song = compiledSong();
  ASSERT_EQ(song.patternCount, kPatterns);
  const auto patterns = decodePatterns(song);
  int noteOns = 0, noteOffs = 0, parameterEvents = 0, fullVelocity = 0;
  // Distinct parameter addresses, with the parameter-event bit removed.
  std::set<std::uint32_t> addresses;
  for (int k = 0; k < kPatterns; ++k) {
    int lastRow = 0;
    for (const Entry& e : patterns[k]) {
      lastRow = e.row;
      if (e.word & kParameterEventBit) {
        ++parameterEvents;
        addresses.insert(e.word & ~kParameterEventBit);
      } else if (status(e.word) == kNoteOnStatus) {
        ++noteOns;
        fullVelocity += (e.word & 0xFF) == 127;
      } else {
        // Any word that is neither a parameter event nor a note-on must be a note-off.
        EXPECT_EQ(status(e.word), kNoteOffStatus) << "pattern " << k;
        ++noteOffs;
      }
    }
    // The accumulated deltas must stay inside a 128-row pattern.
    EXPECT_LE(lastRow, 127) << "pattern " << k << ": its deltas run past the pattern";
  }
  EXPECT_EQ(noteOns, 2050);
  EXPECT_EQ(noteOffs, 2050);
  EXPECT_EQ(parameterEvents, 206);
  // A parameter event takes two entries, so 2050 + 2050 + 2 × 206 gives the 4512 events.
  EXPECT_EQ(noteOns + noteOffs + 2 * parameterEvents, 4512);
  EXPECT_EQ(fullVelocity, 1437);
  EXPECT_EQ(addresses, (std::set<std::uint32_t>{1006030, 1010020, 1022010, 1029010, 2004040}));
}

// Each track's last-position pattern may hold only note-offs, all at row 0.
TEST(SongFigures, TheSongEndsOnReleases) {
  const SongTables& song = compiledSong();
  const auto patterns = decodePatterns(song);
  for (int t = 0; t < kTrackCount; ++t) {
    const int k = song.orders[t * kPositions + kLastPosition];
    for (const Entry& e : patterns[k]) {
      EXPECT_EQ(e.row, 0) << "track " << t;
      EXPECT_FALSE(e.word & kParameterEventBit) << "track " << t;
      EXPECT_EQ(status(e.word), kNoteOffStatus) << "track " << t;
    }
  }
  // Every note that sounds at the last position is released there: replaying
  // the order lists leaves no note held after position 44's note-offs.
  for (int t = 0; t < kTrackCount; ++t) {
    // A multiset, since a note can be struck again while held; each note-off removes one copy, and
    // a note-off for an unheld note is ignored.
    std::multiset<int> held;
    for (int p = 0; p < kPositions; ++p) {
      for (const Entry& e : patterns[song.orders[t * kPositions + p]]) {
        if (e.word & kParameterEventBit) continue;
        const int note = (e.word >> 8) & 0xFF;
        if (status(e.word) == kNoteOnStatus) held.insert(note);
        else if (held.count(note)) held.erase(held.find(note));
      }
    }
    EXPECT_TRUE(held.empty()) << "track " << t << " leaves " << held.size() << " notes held";
  }
}

TEST(SongFigures, ParameterEventsReachDevicesTheChannelHas) {
  const SongTables& song = compiledSong();
  const auto patterns = decodePatterns(song);
  const auto channels = decodePatch(compiledPatch());
  for (int t = 0; t < kTrackCount; ++t) {
    std::set<int> played;
    for (int p = 0; p < kPositions; ++p) played.insert(song.orders[t * kPositions + p]);
    for (int k : played) {
      for (const Entry& e : patterns[k]) {
        if (!(e.word & kParameterEventBit)) continue;
        const std::uint32_t address = e.word & ~kParameterEventBit;
        // An address splits into category, slot and parameter number: 1006030 is category 1, slot
        // 6, parameter 3.
        const Device* d = find(channels[t], address / 1000000, address / 1000 % 1000);
        ASSERT_NE(d, nullptr) << "track " << t << " sets " << address;
        // The bound lets the number equal the value count, so parameter numbers start at 1.
        EXPECT_LE(int(address % 1000 / 10), int(d->params.size())) << "track " << t << " sets " << address;
      }
    }
  }
}

TEST(SongFigures, PatchCounts) {
  const PatchTables& patch = compiledPatch();
  const auto channels = decodePatch(patch);
  int perCategory[4] = {0, 0, 0, 0};
  int maxCommands = 0, spectral = 0, channelDelays = 0;
  std::set<int> voiceTypes, channelTypes;
  for (const Channel& ch : channels) {
    maxCommands = std::max(maxCommands, ch.commands);
    for (const Device& d : ch.devices) {
      ++perCategory[d.category];
      if (d.category == 0) voiceTypes.insert(d.type);
      if (d.category == 1) channelTypes.insert(d.type);
      spectral += d.category == 0 && d.type == 16;
      channelDelays += d.category == 1 && d.type == 10;
    }
  }
  // 81 + 68 + 13 + 14 records make 176.
  EXPECT_EQ(perCategory[0] + perCategory[1] + perCategory[2] + perCategory[3], 176);
  EXPECT_EQ(perCategory[0], 81);
  EXPECT_EQ(perCategory[1], 68);
  EXPECT_EQ(perCategory[2], 13);
  EXPECT_EQ(perCategory[3], 14);
  EXPECT_EQ(patch.connectionCount, 125);
  EXPECT_EQ(patch.routeCount, 15);
  EXPECT_EQ(patch.paramCount, 1252);
  // No channel may need more than 156 commands, counted the way decodePatch counts them.
  EXPECT_LE(maxCommands, 156);
  EXPECT_EQ(voiceTypes, (std::set<int>{0, 1, 2, 3, 15, 16}));
  EXPECT_EQ(channelTypes, (std::set<int>{1, 3, 4, 5, 7, 10, 11, 12, 13, 15}));
  EXPECT_EQ(spectral, 9);
  EXPECT_EQ(channelDelays, 4);
}

// Counts inputs of channel-level type-10 devices whose source slot holds a channel-level type-7
// device; at least one must exist.
TEST(SongFigures, ADelayListensToOneSideOfASplitter) {
  const auto channels = decodePatch(compiledPatch());
  int found = 0;
  for (const Channel& ch : channels) {
    for (const Device& d : ch.devices) {
      if (d.category != 1 || d.type != 10) continue;
      for (const auto& in : d.inputs) {
        // in[1] is the source slot, looked up among the same channel's category 1 devices.
        const Device* source = find(ch, 1, in[1]);
        found += source != nullptr && source->type == 7;
      }
    }
  }
  EXPECT_GE(found, 1);
}

TEST(SongFigures, ModulatorsEnvelopesAndGlides) {
  const auto channels = decodePatch(compiledPatch());
  std::set<int> lfoDivisions;
  bool sampleHoldSix = false;
  std::vector<float> glideCurves;
  for (int c = 0; c < kPatchChannelCount; ++c) {
    SCOPED_TRACE(c);
    for (const Device& d : channels[c].devices) {
      // LFOs are category 2, type 0: their first value must be 0, and their second, truncated to
      // an int, is gathered as a division.
      if (d.category == 2 && d.type == 0) {
        ASSERT_GE(d.params.size(), 2u);
        EXPECT_EQ(d.params[0], 0.0f) << "every LFO is a raised cosine";
        lfoDivisions.insert(int(d.params[1]));
      }
      // Only one category 2, type 2 device with a first value of 6 is needed.
      if (d.category == 2 && d.type == 2) sampleHoldSix = sampleHoldSix || (!d.params.empty() && d.params[0] == 6.0f);
      // These devices hold exactly 13 values: indices 4, 5 and 7 lie in [0, 1], 6 in [-100, -3],
      // 10 in [0.05, 0.7], and 11 and 12 are exactly 0.7.
      if (d.category == 0 && d.type == 2) {
        ASSERT_EQ(d.params.size(), 13u);
        EXPECT_NE(d.params[1], 0.0f) << "custom shapes";
        for (int time : {4, 5, 7}) {
          EXPECT_GE(d.params[time], 0.0f);
          EXPECT_LE(d.params[time], 1.0f);
        }
        EXPECT_GE(d.params[6], -100.0f);
        EXPECT_LE(d.params[6], -3.0f);
        EXPECT_GE(d.params[10], 0.05f);
        EXPECT_LE(d.params[10], 0.7f);
        EXPECT_EQ(d.params[11], 0.7f);
        EXPECT_EQ(d.params[12], 0.7f);
      }
      // Type-255 records are channel settings with four values; the third is collected as the
      // glide curve.
      if (d.type == 255) {
        ASSERT_EQ(d.params.size(), 4u);
        glideCurves.push_back(d.params[2]);
      }
    }
  }
  for (int division : {5, 9, 15}) EXPECT_TRUE(lfoDivisions.count(division)) << division;
  EXPECT_TRUE(sampleHoldSix);
  bool straight = false, bent = false;
  for (float curve : glideCurves) {
    // Each curve is either exactly 0.5 or within 0.01 of 0.75, and both kinds must occur somewhere
    // in the patch.
    const bool isStraight = curve == 0.5f, isBent = std::fabs(curve - 0.75f) < 0.01f;
    EXPECT_TRUE(isStraight || isBent) << curve;
    straight = straight || isStraight;
    bent = bent || isBent;
  }
  EXPECT_TRUE(straight && bent);
}

}  // namespace
}  // namespace vellamorn
