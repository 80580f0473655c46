// A song the live player plays: its tables, its instruments' labels and what
// the view says about it. Read-only once made and shared between the threads
// of the player; every synthesizer made of it holds it, since it points into
// its tables.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "song/patch_tables.h"
#include "song/song_tables.h"
#include "tools/songc/channel_labels.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {

struct PlaySong {
  std::uint64_t serial = 0;  // 1 for the first song loaded, then one more for each reload
  std::string name;          // "Vellamorn", or the source's file name
  // One line: the built-in song's credits; a source's title and author
  // ("'Title' by Author", as creditsText gives them), or its first comment
  // where it names neither.
  std::string credits;
  std::vector<std::string> creditLines;  // a source's credits lines, "" for an empty one
  std::string path;          // the source, "" for the built-in song
  // The source file's time and size as they were just before it was read,
  // for --watch to tell a later change from this version.
  std::optional<std::filesystem::file_time_type> sourceTime;
  std::uintmax_t sourceSize = 0;
  ChannelLabels labels;
  std::uint32_t instruments = 0;      // the channels the song builds an instrument on
  std::vector<std::string> warnings;  // the compiler's, "file:line: warning: ..."
  SongTables song{};
  PatchTables patch{};
  SongImage image;  // a source's tables, which song and patch view

  // Frames from the song's start to the start of `position` at its tempo,
  // as the renderer estimates them (the sequencer itself decides, within a
  // block).
  std::int64_t nominalFrame(std::int32_t position) const;
  // The song's nominal length: the end of its last position.
  std::int64_t nominalFrames() const { return nominalFrame(song.orderPositions); }
};

// The song compiled into the program.
std::shared_ptr<const PlaySong> builtInPlaySong();

// A compiled source as a song to play; `path` "" for one that has no file.
// How far into the song `to` plays exactly as `from` does: the states of
// `from` saved at the start of positions 1 to the result are also states of
// `to` there, for a synth of either. That needs the same instruments, tempo
// and rows, the same parameter values anywhere in the song (the devices
// size their memory by them), and the same patterns in every track's
// positions before. 0 where nothing carries over, or for the built-in song.
std::int32_t positionsPlayedAlike(const PlaySong& from, const PlaySong& to);

std::shared_ptr<const PlaySong> playSongFrom(CompileResult compiled, const std::string& path, std::uint64_t serial);

// Compiles a source. Null, with `error` set to the compiler's line
// ("file:line: what is wrong"), when it does not compile.
std::shared_ptr<const PlaySong> loadPlaySong(const std::string& path, std::uint64_t serial, std::string& error);

}  // namespace vellamorn
