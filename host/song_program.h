// A standalone player: the player program with a song appended to its file
// (song/song_payload.h). It reads its song from itself, prints the song's
// credits and plays it exactly as vellamorn plays the built-in song, or
// writes it to a WAV file for a listener without a sound device.
#pragma once

#include <string>

#include "song/song_image.h"

namespace vellamorn {

struct SongProgramRequest {
  enum class Kind { play, help, version, wav, usage };
  Kind kind = Kind::play;
  std::string wavPath;  // for wav
  std::string error;    // for usage: "<what is wrong>", without the program's name
};

// The command line: --help, --version and --wav FILE (also --wav=FILE);
// anything else is a usage mistake.
SongProgramRequest songProgramRequest(int argc, const char* const* argv);

// The program's name as the user typed it, without its folder and, on
// Windows, its ".exe".
std::string programName(const char* argv0);

// "'Title' by Author", "'Title'", "a song by Author" or "its song": how --help
// and --version name the song.
std::string songName(const SongCredits& credits);

// What the program without a song says to --help.
inline constexpr char kBarePlayerHelp[] =
    "Usage: vellamorn-player [--help | --version]\n"
    "The player that vellamorn-songc copies into a standalone program: it carries\n"
    "no song itself. Make one with\n"
    "  vellamorn-songc my.song --exe my-song\n"
    "and run ./my-song to hear the song.\n";

std::string songProgramHelp(const std::string& program, const SongImage& song);
std::string songProgramVersion(const std::string& program, const SongImage& song);

// Writes the song to `path` as a 16-bit stereo WAV file: the very frames
// vellamorn-render writes for it, under the renderer's rules for output
// (a temporary file renamed into place when complete; a terminal refused;
// nothing left behind on failure or Ctrl+C; a song that has not ended after
// the renderer's 20 minutes is not written). Returns the exit status, having
// said on standard error what went wrong.
int writeSongWav(const std::string& program, const SongImage& song, const std::string& path);

}  // namespace vellamorn
