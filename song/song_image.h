// One song's tables held in memory: what the song compiler produces and what
// a run of the renderer plays when it is given a song source instead of the
// compiled-in song.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "song/patch_tables.h"
#include "song/song_tables.h"

namespace vellamorn {

// What a song says about itself: its title, its author and a few lines of
// credits (UTF-8, no control characters). The players print them and the
// renderer writes them into the files it makes; the engine never sees them.
struct SongCredits {
  std::string title;
  std::string author;
  std::vector<std::string> lines;
};
inline constexpr std::size_t kMaxCreditLines = 8;
inline constexpr std::size_t kMaxCreditBytes = 120;  // per title, author or line

struct SongImage {
  std::vector<std::uint8_t> orders;  // kTrackCount x orderPositions, track-major
  std::int32_t orderPositions = 0;
  std::vector<std::uint8_t> eventTimes;
  std::vector<std::uint32_t> eventWords;
  std::vector<std::int32_t> patternSizes;
  float songTempo = 0.0f;
  std::int32_t rowsPerPattern = 0;

  std::vector<std::uint8_t> patchCounts;
  std::vector<std::uint8_t> deviceRecords;
  std::vector<std::uint8_t> connectionRecords;
  std::vector<RouteRecord> routeRecords;
  std::vector<float> paramValues;

  SongCredits credits;  // empty where the source names none

  // Views of these tables, valid while the image lives unchanged.
  SongTables song() const;
  PatchTables patch() const;

  // A copy of tables held elsewhere (the compiled-in ones).
  static SongImage copyOf(const SongTables& song, const PatchTables& patch);
};

// Both images hold the same tables, bit for bit (floats by their bits), and
// the same credits.
bool sameTables(const SongImage& a, const SongImage& b);

}  // namespace vellamorn
