// The compiled-in song: its tempo and pattern length.
#pragma once

#include <cstdint>

namespace vellamorn {

inline constexpr float songTempo = 427.0f;         // beats per minute, 4 rows per beat
inline constexpr std::int32_t rowsPerPattern = 128;
inline constexpr int kTrackCount = 14;
inline constexpr int kOrderPositions = 45;

}  // namespace vellamorn
