// vellamorn-player: the standalone player. vellamorn-songc --exe appends a
// compiled song to a copy of this program; run, the copy reads the song from
// its own file, checks every table before the engine sees one byte of it,
// prints the song's credits and plays it as vellamorn plays the built-in
// song. The bare program carries no song and says how to make one.
#include <cstdio>
#include <string>

#include "host/player.h"
#include "host/song_program.h"
#include "platform/win32.h"
#include "song/device_catalog.h"
#include "song/song_credits.h"
#include "song/song_payload.h"
#include "tools/common/command_line.h"
#include "tools/common/out_of_memory.h"

int main(int argc, char** argv) {
  static const std::string program = vellamorn::programName(argc > 0 ? argv[0] : nullptr);
  vellamorn::reportOutOfMemory(program.c_str());
  const auto fail = [](const std::string& what, int status) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), what.c_str());
    return status;
  };

  const vellamorn::SongProgramRequest request = vellamorn::songProgramRequest(argc, argv);
  if (request.kind == vellamorn::SongProgramRequest::Kind::usage) {
    return fail(request.error + " (see --help)", vellamorn::kExitUsage);
  }
  static vellamorn::AttachedSong attached =
      vellamorn::readAttachedSong(platform::programFile(), vellamorn::builtinDevices());
  if (attached.status == vellamorn::PayloadStatus::None) {
    // The bare program, as installed: it only answers what it is.
    if (request.kind == vellamorn::SongProgramRequest::Kind::help) {
      std::fputs(vellamorn::kBarePlayerHelp, stdout);
      return 0;
    }
    if (request.kind == vellamorn::SongProgramRequest::Kind::version) {
      std::printf("%s %s\n", program.c_str(), vellamorn::versionText());
      return 0;
    }
    // A copy under another name was made with a song: one cut short loses
    // the trailer that says so.
    if (program != "vellamorn-player") {
      return fail("no song is attached to this program: its file is cut short, or it is not a song program",
                  vellamorn::kExitFailure);
    }
    return fail("no song is attached to this player; make one with: vellamorn-songc SONG --exe NAME",
                vellamorn::kExitFailure);
  }
  if (attached.status != vellamorn::PayloadStatus::Song) return fail(attached.problem, vellamorn::kExitFailure);
  const vellamorn::SongImage& song = attached.image;

  switch (request.kind) {
    case vellamorn::SongProgramRequest::Kind::help:
      std::fputs(vellamorn::songProgramHelp(program, song).c_str(), stdout);
      return 0;
    case vellamorn::SongProgramRequest::Kind::version:
      std::fputs(vellamorn::songProgramVersion(program, song).c_str(), stdout);
      return 0;
    case vellamorn::SongProgramRequest::Kind::wav:
      return vellamorn::writeSongWav(program, song, request.wavPath);
    case vellamorn::SongProgramRequest::Kind::usage:
    case vellamorn::SongProgramRequest::Kind::play:
      break;
  }
#ifdef _WIN32
  // The credits are UTF-8; a Windows console shows its own code page otherwise.
  SetConsoleOutputCP(CP_UTF8);
#endif
  static const std::string credits = vellamorn::creditsText(song.credits);
  static const vellamorn::SongTables tables = song.song();
  static const vellamorn::PatchTables patch = song.patch();
  vellamorn::runPlayer({program.c_str(), credits.c_str(), &tables, &patch});
}
