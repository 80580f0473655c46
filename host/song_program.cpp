/*
 * Turns a standalone player's command line into a request, and answers the help, version and WAV
 * requests for the song attached to the program. songProgramRequest reads the arguments.
 * programName and songName build the names that songProgramHelp and songProgramVersion print.
 * writeSongWav renders the song through its own Synth, many blocks at a time, into an OutputFile.
 * While it writes, signal handlers remove the half-written file, so Ctrl+C leaves nothing behind.
 */
#include "host/song_program.h"

#include <bit>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/audio_format.h"
#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tools/common/command_line.h"
#include "tools/common/output_target.h"
#include "tools/common/wav_header.h"

namespace vellamorn {

namespace {

// The renderer's limit for a song that does not end.
constexpr int kMaxMinutes = 20;

// Ctrl+C (or the end of the session) while the file is written: take the
// half-written file away and end at once, as the renderer does.
extern "C" void abandonOnSignal(int) {
  // _Exit ends the process without running exit handlers or flushing streams; 130 is the shell's
  // conventional status for an interrupt (128 + 2).
  removeTemporaryFilesNow();
  std::_Exit(130);
}

bool isOption(const char* argument, const char* option) { return std::strcmp(argument, option) == 0; }

}  // namespace

// Arguments are read in order, and the first problem ends the scan: "--wav a.wav --help" answers
// help, but "x --help" is a usage mistake at x.
SongProgramRequest songProgramRequest(int argc, const char* const* argv) {
  SongProgramRequest request;
  // Gives back a copy of the request, marked as a usage mistake with the reason.
  const auto mistake = [&](std::string what) {
    request.kind = SongProgramRequest::Kind::usage;
    request.error = std::move(what);
    return request;
  };
  for (int i = 1; i < argc; ++i) {
    const char* argument = argv[i];
    if (isOption(argument, "--help") || isOption(argument, "-h")) {
      request.kind = SongProgramRequest::Kind::help;
      return request;
    }
    if (isOption(argument, "--version")) {
      request.kind = SongProgramRequest::Kind::version;
      return request;
    }
    // Once --wav has its file, any later argument other than --help or --version is a mistake:
    // "--wav a.wav b.wav" fails here at b.wav.
    if (request.kind == SongProgramRequest::Kind::wav) return mistake("--wav takes one file");
    if (isOption(argument, "--wav")) {
      // A --wav at the end of the line has no file to take.
      if (i + 1 >= argc) return mistake("--wav needs a file name");
      request.kind = SongProgramRequest::Kind::wav;
      // The next argument is taken as the name even when it starts with '-', so "--wav -" names
      // standard output.
      request.wavPath = argv[++i];
    } else if (std::strncmp(argument, "--wav=", 6) == 0) {
      request.kind = SongProgramRequest::Kind::wav;
      request.wavPath = argument + 6;
    } else if (argument[0] == '-' && argument[1] != '\0') {
      return mistake("no option '" + std::string(argument) + "'");
    } else {
      return mistake("it takes no file to play, only --wav FILE to write one: '" + std::string(argument) + "'");
    }
    // Catches "--wav=" with nothing after the equals sign, and an empty argument after --wav.
    if (request.wavPath.empty()) return mistake("--wav needs a file name");
  }
  return request;
}

std::string programName(const char* argv0) {
  // A missing or empty argv[0] falls back to the bare player's name.
  std::string name = argv0 && *argv0 ? argv0 : "vellamorn-player";
  const std::size_t slash = name.find_last_of("/\\");
  // Cuts at the last slash of either kind, so "C:\tools/my-song.exe" keeps "my-song.exe".
  if (slash != std::string::npos) name.erase(0, slash + 1);
#ifdef _WIN32
  // The size check keeps a name that is only ".exe" whole; a mixed case such as ".Exe" is not
  // removed.
  if (name.size() > 4 && (name.ends_with(".exe") || name.ends_with(".EXE"))) name.resize(name.size() - 4);
#endif
  return name;
}

std::string songName(const SongCredits& credits) {
  if (!credits.title.empty()) {
    // Title T and author A give "'T' by A"; an empty author leaves just "'T'".
    return "'" + credits.title + "'" + (credits.author.empty() ? "" : " by " + credits.author);
  }
  if (!credits.author.empty()) return "a song by " + credits.author;
  return "its song";
}

std::string songProgramHelp(const std::string& program, const SongImage& song) {
  return "Usage: " + program + " [--wav FILE]\n" +
         "Plays " + songName(song.credits) + " in real time: prints the credits, builds the\n" +
         "instruments and plays the song to its end through the default audio device at\n" +
         "44100 Hz, 16-bit stereo. Ctrl+C ends playback early.\n"
         "\n"
         "Options:\n"
         "  --wav FILE   Write the song to FILE as a WAV file instead of playing it\n"
         "               ('-' for standard output)\n"
         "  --help       Print this text and exit without playing\n"
         "  --version    Print the song's name and the player's version and exit\n"
         "\n"
         "Exit status:\n"
         "  0  the song was played to its end, or Ctrl+C ended it (or the WAV file was\n"
         "     written);\n"
         "  1  no audio device could be opened (the player says \"Couldn't open\n"
         "     DirectSound!\" and gives the reason on standard error), the song attached\n"
         "     to the program is damaged, or the WAV file could not be written;\n"
         "  2  a mistake on the command line.\n"
         "\n"
         "Made with Vellamorn " +
         versionText() + " (vellamorn-songc SONG --exe NAME).\n";
}

std::string songProgramVersion(const std::string& program, const SongImage& song) {
  return program + ": " + songName(song.credits) + ", played by Vellamorn " + versionText() + "\n";
}

int writeSongWav(const std::string& program, const SongImage& song, const std::string& path) {
  const auto fail = [&](const std::string& what) {
    std::fprintf(stderr, "%s: %s\n", program.c_str(), what.c_str());
    return kExitFailure;
  };
  std::string error;
  const std::optional<OutputTarget> target = classifyOutput(path, error);
  if (!target) return fail(error);
  OutputFile out;
  if (!out.open(*target)) return fail(out.error());
  // The output is open by now, so a refused terminal must be abandoned to leave nothing behind.
  if (out.isTerminal()) {
    out.abandon();
    return fail(target->shownName + " is a terminal; it takes no audio (redirect it, or name a file)");
  }
  // The handlers go in only once the output exists; from here on, a signal removes the partial
  // file.
  std::signal(SIGINT, abandonOnSignal);
  std::signal(SIGTERM, abandonOnSignal);

  static_assert(std::endian::native == std::endian::little, "the WAV file takes the samples as they lie in memory");
  // The first header carries an unknown length, so output that cannot be rewound, such as standard
  // output, is still a complete stream. The true length replaces it at the end when it can.
  const std::vector<unsigned char> header = wavHeader(kWavUnknownLength, 16, false);
  if (!out.write(header.data(), header.size())) return fail(out.error());

  const SongTables tables = song.song();
  const PatchTables patch = song.patch();
  Synth synth(tables, patch, builtinDevices());
  synth.startUp();
  // At 44100 Hz this is 20 * 60 * 44100 = 52,920,000 frames.
  constexpr std::int64_t kMaxFrames = std::int64_t{kMaxMinutes} * 60 * kSampleRateHz;
  constexpr int kBlocksPerWrite = 64;
  // One buffer holds 64 blocks, rendered one after another and written with a single call.
  std::vector<std::int16_t> samples(std::size_t{kBlocksPerWrite} * kBlockFrames * kOutputChannels);
  std::int64_t frames = 0;
  std::uint64_t dataBytes = 0;
  bool playing = true;
  while (playing) {
    int blocks = 0;
    // The loop stops early when the song ends, so the last write may carry fewer than 64 blocks;
    // blocks counts the ones actually rendered.
    for (; blocks < kBlocksPerWrite && playing; ++blocks) {
      synth.renderBlock(samples.data() + std::size_t(blocks) * kBlockFrames * kOutputChannels);
      frames += kBlockFrames;
      // The block on which keepPlaying turns false is still counted and written, so the file ends
      // with the block that finished the song.
      playing = synth.keepPlaying();
      // The limit is checked only while the song still plays, so a song that ends on the limit's
      // block is kept.
      if (playing && frames >= kMaxFrames) {
        out.abandon();
        return fail("the song has not ended after " + std::to_string(kMaxMinutes) + " minutes of audio; " +
                    target->shownName + " not written");
      }
    }
    const std::size_t bytes = std::size_t(blocks) * kBlockFrames * kOutputChannels * sizeof(std::int16_t);
    if (!out.write(samples.data(), bytes)) {
      // The reason is read before abandon, so the message is the write's own failure.
      const std::string why = out.error();
      out.abandon();
      return fail(why);
    }
    dataBytes += bytes;
  }
  // Only a seekable file gets its header rewritten with the data length.
  if (out.seekableFile()) {
    const std::vector<unsigned char> whole = wavHeader(static_cast<std::uint32_t>(dataBytes), 16, false);
    if (!out.rewind() || !out.write(whole.data(), whole.size())) {
      const std::string why = out.error();
      out.abandon();
      return fail(why);
    }
  }
  // A failed commit is abandoned too, so no partial file remains.
  if (!out.commit()) {
    const std::string why = out.error();
    out.abandon();
    return fail(why);
  }
  return 0;
}

}  // namespace vellamorn
