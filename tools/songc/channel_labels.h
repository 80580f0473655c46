// The labels the song source gives its instruments ("instrument 0 bass").
// The player's tables do not hold them; the renderer names a channel's stem
// file and its report column by them.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include "song/song_tables.h"

namespace vellamorn {

// One label per channel, "" where the source gives none.
using ChannelLabels = std::array<std::string, kTrackCount>;

// The labels of the compiled-in song, generated with its tables.
const ChannelLabels& compiledChannelLabels();

// The longest label, in characters, the compiler accepts; it names a file and
// fills a report's column, and a longer one does neither well.
inline constexpr std::size_t kMaxLabelCharacters = 64;

// A name safe in any file system: the two-digit channel number, then the
// label with everything but letters, digits, '-' and '_' made '-'
// ("00-bass", "07-snare-2"), no more than kMaxLabelCharacters bytes of it, so
// that the name stays far below any file system's limit; just the number
// when there is no label.
std::string channelFileName(int channel, const std::string& label);

}  // namespace vellamorn
