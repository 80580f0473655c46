// Standalone programs: a prebuilt player program (vellamorn-player, built
// for Linux and, by MinGW-w64, for Windows) with a compiled song appended to
// a copy of it (song/song_payload.h). Making one needs no compiler and no
// build tree, only the players the package installs.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "song/song_image.h"
#include "tools/common/output_target.h"

namespace vellamorn {

enum class ProgramSystem { kLinux, kWindows };

// The system a program is made for: `target` ("linux" or "windows") when
// given, otherwise Windows for a name ending in ".exe", Linux for any other.
// Nothing, with `error` set, for another target.
std::optional<ProgramSystem> programSystem(const std::string& outputName, const std::string& target,
                                           std::string& error);

// The player program for `system`: beside the running compiler (a build
// tree), then in ../lib/vellamorn from it (where the package installs them).
// Nothing, with a one-line `error` naming where it looked, when neither is
// there.
std::optional<std::filesystem::path> findPlayerProgram(ProgramSystem system, std::string& error);

// Writes `player` with `song` appended to `target`, executable, under the
// output rules of every program (a temporary file renamed into place when
// complete). The player must be a program for `system` that carries no song
// yet. False with a one-line `error` ("<name>: <what is wrong>").
bool writeSongProgram(const OutputTarget& target, const std::filesystem::path& player, ProgramSystem system,
                      const SongImage& song, std::string& error);

}  // namespace vellamorn
