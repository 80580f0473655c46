/*
 * Makes a standalone song program by copying an installed player binary and appending the encoded
 * song to it. The target system comes from --target, or otherwise from the output name. The player
 * is looked for beside the running compiler and then in the packaged lib folder. writeSongProgram
 * reads and checks the player before opening any output, so a bad player creates nothing. It then
 * writes, sets the mode and commits, and abandons the temporary output on each failure.
 */
#include "tools/songc/program_writer.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "song/device_catalog.h"
#include "song/song_payload.h"

namespace vellamorn {

namespace {

namespace fs = std::filesystem;

// No player program comes near this; a larger file is something else.
constexpr std::uintmax_t kMaxPlayerBytes = std::uintmax_t{64} << 20;

const char* playerFileName(ProgramSystem system) {
  return system == ProgramSystem::kWindows ? "vellamorn-player.exe" : "vellamorn-player";
}

const char* systemName(ProgramSystem system) { return system == ProgramSystem::kWindows ? "Windows" : "Linux"; }

bool endsWithExe(const std::string& name) {
  // A name shorter than four characters cannot end in ".exe".
  if (name.size() < 4) return false;
  std::string tail = name.substr(name.size() - 4);
  // Lowercases ASCII letters only, so "SONG.EXE" also counts as a Windows name.
  for (char& c : tail) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return tail == ".exe";
}

// The running compiler's own folder, where the system tells it.
fs::path ownFolder() {
#ifdef _WIN32
  // On Windows no folder is known, so findPlayerProgram looks nowhere and its error names only the
  // bare file name.
  return {};
#else
  std::error_code ignored;
  // On Linux /proc/self/exe links to the running binary; on failure `self` stays empty and no
  // folder is returned.
  const fs::path self = fs::read_symlink("/proc/self/exe", ignored);
  return self.empty() ? fs::path() : self.parent_path();
#endif
}

bool readPlayer(const fs::path& path, std::vector<char>& bytes, std::string& error) {
  std::error_code failure;
  const std::uintmax_t size = fs::file_size(path, failure);
  if (failure) {
    error = path.string() + ": cannot read the player program (" + failure.message() + ")";
    return false;
  }
  // The size is checked before reading, so a file over 64 MiB (64 << 20 bytes) is never loaded.
  if (size > kMaxPlayerBytes) {
    error = path.string() + ": too large for a player program";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  // Reading to the end sets eof, which is expected; any other stop, including a file that failed
  // to open, is an error.
  if (!in.good() && !in.eof()) {
    error = path.string() + ": cannot read the player program";
    return false;
  }
  return true;
}

}  // namespace

std::optional<ProgramSystem> programSystem(const std::string& outputName, const std::string& target,
                                           std::string& error) {
  if (target == "linux") return ProgramSystem::kLinux;
  if (target == "windows") return ProgramSystem::kWindows;
  // An empty target means none was given, so the output name decides.
  if (!target.empty()) {
    error = "--target: '" + target + "' is not a system a program can be made for (linux, windows)";
    return std::nullopt;
  }
  return endsWithExe(outputName) ? ProgramSystem::kWindows : ProgramSystem::kLinux;
}

std::optional<fs::path> findPlayerProgram(ProgramSystem system, std::string& error) {
  const fs::path folder = ownFolder();
  std::vector<fs::path> places;
  if (!folder.empty()) {
    places.push_back(folder / playerFileName(system));
    // For example, a compiler in /usr/bin yields /usr/lib/vellamorn/<player>; lexically_normal
    // removes the "..".
    places.push_back((folder.parent_path() / "lib" / "vellamorn" / playerFileName(system)).lexically_normal());
  }
  for (const fs::path& place : places) {
    std::error_code ignored;
    if (fs::is_regular_file(place, ignored)) return place;
  }
  // Only the last place tried, the installed location, is named.
  error = std::string("no ") + systemName(system) + " player program is installed (looked for " +
          (places.empty() ? std::string(playerFileName(system)) : places.back().string()) + ")";
  if (system == ProgramSystem::kWindows) {
    error += "; the package carries it where it was built with MinGW-w64 (scripts/package-check.sh)";
  }
  error += ", or name one with --player FILE";
  return std::nullopt;
}

bool writeSongProgram(const OutputTarget& target, const fs::path& player, ProgramSystem system,
                      const SongImage& song, std::string& error) {
  std::vector<char> bytes;
  if (!readPlayer(player, bytes, error)) return false;
  // The ELF magic needs more than four bytes and the MZ header more than two.
  const bool elf = bytes.size() > 4 && std::memcmp(bytes.data(), "\x7f" "ELF", 4) == 0;
  const bool windows = bytes.size() > 2 && bytes[0] == 'M' && bytes[1] == 'Z';
  if (system == ProgramSystem::kLinux ? !elf : !windows) {
    error = player.string() + ": not a " + systemName(system) + " program";
    return false;
  }
  const std::span<const std::uint8_t> program(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  // A status other than None means the player already holds a payload, and a second song is
  // refused.
  if (readSongPayload(program, builtinDevices()).status != PayloadStatus::None) {
    error = player.string() + ": already carries a song; start from the bare vellamorn-player";
    return false;
  }
  const std::vector<std::uint8_t> payload = encodeSongPayload(song);

  OutputFile out;
  if (!out.open(target) || !out.write(bytes.data(), bytes.size()) || !out.write(payload.data(), payload.size())) {
    error = out.error();
    out.abandon();
    return false;
  }
#ifndef _WIN32
  // Executable by whoever may read it, as a linker leaves a program.
  if (target.kind == OutputKind::kReplacedFile) {
    // umask can only be read by setting it, so the second call restores it; with umask 022 the
    // mode is 0755.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(out.descriptor(), 0777 & ~mask) != 0) {
      error = target.shownName + ": cannot make it executable: " + std::strerror(errno);
      out.abandon();
      return false;
    }
  }
#endif
  // The commit comes last, so the target appears only when complete and executable.
  if (!out.commit()) {
    error = out.error();
    out.abandon();
    return false;
  }
  return true;
}

}  // namespace vellamorn
