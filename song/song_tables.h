// The song as the sequencer reads it: fourteen tracks, each an order list
// naming one pattern per position (every track has the song's own number of
// positions), the patterns' time-stamped events back to back in pattern
// order, and the tempo.
#pragma once

#include <cstdint>

namespace vellamorn {

inline constexpr int kTrackCount = 14;
// Order positions a song may have: at least one, and at most what a byte
// counts, like the pattern numbers.
inline constexpr std::int32_t kMaxOrderPositions = 255;

// Event words: bit 31 set marks a parameter event whose next entry holds the
// value; otherwise bits 16-23 are the status and bits 8-15 the note.
inline constexpr std::uint32_t kParameterEventBit = 0x80000000u;
inline constexpr std::uint32_t kNoteOnStatus = 0x90;
inline constexpr std::uint32_t kNoteOffStatus = 0x80;

// A view of one set of song tables; the arrays belong to whoever made them.
struct SongTables {
  // kTrackCount x orderPositions pattern numbers, track-major: track t plays
  // orders[t * orderPositions + p] at position p. Pattern 0 is the shared
  // empty pattern.
  const std::uint8_t* orders;
  std::int32_t orderPositions;          // 1 to kMaxOrderPositions
  // One byte per entry: the row distance from the previous entry of the same
  // pattern (the first entry counts from row 0).
  const std::uint8_t* eventTimes;
  const std::uint32_t* eventWords;      // one word per entry
  const std::int32_t* patternSizes;     // entries of each pattern, in pattern order
  std::int32_t patternCount;
  std::int32_t eventCount;
  float songTempo;                      // beats per minute, four rows per beat
  std::int32_t rowsPerPattern;
};

// The song compiled into the program from song/vellamorn.song.
const SongTables& compiledSong();

namespace compiled {
// Kept apart from the table set so that the row length can be worked out
// during static initialisation, before anything else runs.
extern const float songTempo;
}  // namespace compiled

}  // namespace vellamorn
