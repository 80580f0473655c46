// The song compiler: reads a song source (the tempo, the fourteen
// instruments and the fourteen tracks, written as text; docs/song-format.md)
// and produces the song and patch tables that the player plays. It checks
// everything the tables cannot hold or the engine would misread, and stops
// at the first mistake with one line "file:line: what is wrong".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "song/song_image.h"
#include "tools/songc/channel_labels.h"

namespace vellamorn {

struct CompileResult {
  bool ok = false;
  SongImage image;    // the tables, when ok
  ChannelLabels channelLabels;  // the instruments' labels, when ok
  std::string error;  // "file:line: what is wrong", when not ok
  // "file:line: warning: what is wrong", in source order, when ok: what the
  // source may say but most likely does not mean (tools/songc/song_checks.h).
  std::vector<std::string> warnings;
};

// The longest error line: what a message quotes from the source is cut
// short past it.
inline constexpr std::size_t kMaxMessageBytes = 300;
// The largest source read: the song's own source is about 100 KB.
inline constexpr std::size_t kMaxSourceBytes = std::size_t{16} << 20;

// `fileName` names the source in error lines. A UTF-8 byte-order mark before
// the first line is skipped.
CompileResult compileSong(std::string_view text, std::string_view fileName);

// Reads and compiles a source file; a file that cannot be read gives
// "file: cannot read it (reason)", a folder "file: is a directory, not a song
// source", a source above kMaxSourceBytes "file: too long for a song source".
CompileResult compileSongFile(const std::string& path);

}  // namespace vellamorn
