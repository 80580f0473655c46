// Songs made into programs, run as a listener runs them: vellamorn-songc
// --exe writes the program, which plays through SDL's disk driver (in real
// time) or writes a WAV file, and what it plays must be the renderer's very
// frames. A damaged program is refused in one line before anything plays.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <string>
#include <vector>

#include "host/console.h"
#include "song/song_credits.h"
#include "tests/e2e/e2e_support.h"
#include "tools/songc/song_compiler.h"

namespace vellamorn {
namespace {

using e2e::quoted;
using e2e::readFile;
using e2e::run;
namespace fs = std::filesystem;

// Taking the parent twice of the test-songs path gives the root under which examples/ and song/
// are looked for.
const fs::path kRoot = fs::path(VELLAMORN_TEST_SONGS).parent_path().parent_path();
const fs::path kStarter = kRoot / "examples" / "starter.song";

// Reads a WAV through libsndfile and returns its samples interleaved, two per frame. It uses
// EXPECT rather than ASSERT because gtest's fatal assertions only work in void functions. If the
// file will not open, it records the failure and returns an empty vector, which then fails the
// caller's comparison.
std::vector<std::int16_t> wavFrames(const fs::path& path) {
  SF_INFO info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  if (!file) return {};
  // Every WAV compared here must be 16-bit PCM stereo, so that its shorts can be compared frame
  // for frame.
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  EXPECT_EQ(info.channels, 2);
  std::vector<std::int16_t> samples(std::size_t(info.frames) * 2);
  EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
  sf_close(file);
  return samples;
}

// Makes `program` from `source`; the compiler's exit status.
int makeProgram(const fs::path& source, const fs::path& program, const std::string& more = "") {
  // -w keeps the compiler's warnings off standard error, and --player names the player program the
  // song is joined to. `more` is appended as it stands, so it must begin with its own space.
  return run(quoted(VELLAMORN_SONGC) + " -w " + quoted(source.string()) + " --exe " + quoted(program.string()) +
             " --player " + quoted(VELLAMORN_SONG_PLAYER) + more);
}

TEST(SongProgram, PlaysTheStarterSongAsTheRendererWritesIt) {
  const fs::path dir = e2e::scratchDir();
  const fs::path program = dir / "starter";
  ASSERT_EQ(makeProgram(kStarter, program), 0);
  // The made program must be executable by its owner, since the later steps run it directly.
  EXPECT_TRUE((fs::status(program).permissions() & fs::perms::owner_exec) != fs::perms::none);
  // The renderer's output for the same song is the reference that every played or written frame is
  // compared with.
  ASSERT_EQ(run(quoted(VELLAMORN_RENDER) + " --quiet --song " + quoted(kStarter.string()) + " " +
                quoted((dir / "rendered.wav").string())),
            0);
  const std::vector<std::int16_t> rendered = wavFrames(dir / "rendered.wav");

  // Played live, through the disk driver, from a folder of its own: the
  // program needs nothing but itself.
  ASSERT_EQ(run("cd " + quoted(dir.string()) + " && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=stream.raw ./starter" +
                " >stdout.txt 2>stderr.txt"),
            0)
      << readFile(dir / "stderr.txt");
  // The credits expected on standard output come from compiling the same source in-process, so the
  // test does not restate them. A non-empty title shows there is something to print.
  const CompileResult compiled = compileSongFile(kStarter.string());
  ASSERT_TRUE(compiled.ok);
  EXPECT_FALSE(compiled.image.credits.title.empty());
  EXPECT_EQ(readFile(dir / "stdout.txt"), creditsText(compiled.image.credits));
  e2e::expectStreamOf(readFile(dir / "stream.raw"), rendered);

  // Written instead of played: the same frames.
  ASSERT_EQ(run(quoted(program.string()) + " --wav " + quoted((dir / "written.wav").string())), 0);
  // Comparing with == inside EXPECT_TRUE reports one line on a mismatch instead of dumping both
  // sample vectors.
  EXPECT_TRUE(wavFrames(dir / "written.wav") == rendered);
  fs::remove_all(dir);
}

// The renderer without --song plays its built-in song, so the program made from
// song/vellamorn.song must write exactly those frames.
TEST(SongProgram, TheBuiltInSongMadeIntoAProgramIsVellamorn) {
  const fs::path dir = e2e::scratchDir();
  const fs::path program = dir / "vellamorn-again";
  ASSERT_EQ(makeProgram(kRoot / "song" / "vellamorn.song", program), 0);
  ASSERT_EQ(run(quoted(VELLAMORN_RENDER) + " --quiet " + quoted((dir / "rendered.wav").string())), 0);
  ASSERT_EQ(run(quoted(program.string()) + " --wav " + quoted((dir / "written.wav").string())), 0);
  EXPECT_TRUE(wavFrames(dir / "written.wav") == wavFrames(dir / "rendered.wav"));

  // Its credits are vellamorn's, printed before the audio device is tried;
  // with none to open it fails as vellamorn does.
  const int status = run("SDL_AUDIODRIVER=no-such-driver " + quoted(program.string()) + " >" +
                         quoted((dir / "stdout.txt").string()) + " 2>" + quoted((dir / "stderr.txt").string()));
  // With a driver SDL cannot open, the program exits with 1 after the credits and the no-audio
  // text have gone to standard output.
  EXPECT_EQ(status, 1);
  EXPECT_EQ(readFile(dir / "stdout.txt"), std::string(kCreditsText) + kNoAudioText);
  const std::string error = readFile(dir / "stderr.txt");
  // rfind with position 0 can only match at the start, so this tests that the line begins with the
  // program's own name.
  EXPECT_EQ(error.rfind("vellamorn-again: DirectSoundCreate failed: ", 0), 0u) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;

  ASSERT_EQ(run(quoted(program.string()) + " --version >" + quoted((dir / "version.txt").string())), 0);
  EXPECT_EQ(readFile(dir / "version.txt"),
            std::string("vellamorn-again: 'Vellamorn' by Tobrisk/Quennel, played by Vellamorn ") + VELLAMORN_VERSION +
                "\n");
  ASSERT_EQ(run(quoted(program.string()) + " --help >" + quoted((dir / "help.txt").string())), 0);
  EXPECT_EQ(readFile(dir / "help.txt").rfind("Usage: vellamorn-again [--wav FILE]\nPlays 'Vellamorn' by Tobrisk/Quennel", 0),
            0u);
  fs::remove_all(dir);
}

// Each wrong command, whether to the made program, the bare player or the compiler, must exit 2
// for a misused option or 1 for a failure while working. It must print one line to standard error
// and nothing to standard output, and leave no file behind.
TEST(SongProgram, MistakesAreOneLineAndLeaveNothingBehind) {
  const fs::path dir = e2e::scratchDir();
  const fs::path program = dir / "starter";
  ASSERT_EQ(makeProgram(kStarter, program), 0);
  const std::string starter = quoted(program.string());
  const std::string songc = quoted(VELLAMORN_SONGC) + " -w " + quoted(kStarter.string());
  struct Case {
    std::string command;
    int status;
    std::string message;  // the start of the one line on standard error
  };
  // The --wav cases aim at a directory and at a path under a missing directory, so opening the
  // output fails. The exe cases cover a build tree without a Windows player, a player that is not
  // a Windows program, and a player that already carries a song.
  const Case cases[] = {
      {starter + " --loud", 2, "starter: no option '--loud' (see --help)"},
      {starter + " song.song", 2, "starter: it takes no file to play"},
      {starter + " --wav", 2, "starter: --wav needs a file name (see --help)"},
      {starter + " --wav " + quoted(dir.string()), 1, "starter: " + dir.string() + ": "},
      {starter + " --wav " + quoted((dir / "no-such" / "x.wav").string()), 1, "starter: "},
      {quoted(VELLAMORN_SONG_PLAYER), 1,
       "vellamorn-player: no song is attached to this player; make one with: vellamorn-songc SONG --exe NAME"},
      // A build tree holds no Windows player beside the compiler.
      {songc + " --exe " + quoted((dir / "x.exe").string()), 1,
       "vellamorn-songc: no Windows player program is installed (looked for "},
      {songc + " --exe " + quoted((dir / "x").string()) + " --target amiga", 2,
       "vellamorn-songc: --target: 'amiga' is not a system"},
      {songc + " --exe " + quoted((dir / "x.exe").string()) + " --player " + quoted(VELLAMORN_SONG_PLAYER), 1,
       "vellamorn-songc: " + std::string(VELLAMORN_SONG_PLAYER) + ": not a Windows program"},
      {songc + " --exe " + quoted((dir / "y").string()) + " --player " + starter, 1,
       "vellamorn-songc: " + program.string() + ": already carries a song"},
      {songc + " --exe " + quoted((dir / "z").string()) + " --player " + quoted((dir / "none").string()), 1,
       "vellamorn-songc: " + (dir / "none").string() + ": cannot read the player program"},
  };
  for (const Case& c : cases) {
    // Both streams go to the same two files every time, so these two are the only files the cases
    // may add.
    const int status = run(c.command + " >" + quoted((dir / "out.txt").string()) + " 2>" +
                           quoted((dir / "err.txt").string()));
    EXPECT_EQ(status, c.status) << c.command;
    const std::string error = readFile(dir / "err.txt");
    EXPECT_EQ(error.rfind(c.message, 0), 0u) << c.command << "\n" << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << c.command << "\n" << error;
    EXPECT_EQ(readFile(dir / "out.txt"), "") << c.command;
  }
  // Only the program, the two message files and nothing half-written.
  std::vector<std::string> left;
  // Sorting makes the listing independent of directory_iterator's order. Any partly written x,
  // x.exe, y, z or WAV would show up here.
  for (const auto& entry : fs::directory_iterator(dir)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"err.txt", "out.txt", "starter"}));
  fs::remove_all(dir);
}

// The program as a damaged download or a hostile edit leaves it: refused in
// one line, before the credits, with nothing played.
TEST(SongProgram, ADamagedProgramIsRefusedBeforeAnythingPlays) {
  const fs::path dir = e2e::scratchDir();
  const fs::path made = dir / "made";
  ASSERT_EQ(makeProgram(kStarter, made), 0);
  const std::string whole = readFile(made);
  // The made program is the player's bytes, then the song body, then a 24-byte trailer. The cases
  // below cut or alter those regions at these offsets.
  const std::size_t player = fs::file_size(VELLAMORN_SONG_PLAYER);
  ASSERT_GT(whole.size(), player + 24);
  const std::size_t trailer = whole.size() - 24;
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;
  };
  std::string flippedBody = whole;
  // Flipping bit 0x20 of the middle body byte keeps every length unchanged but alters the
  // contents, which the checksum must catch.
  flippedBody[player + (trailer - player) / 2] ^= 0x20;
  std::string otherVersion = whole;
  // The expected message shows that trailer byte 8 holds the format version; 7 is one this player
  // does not read.
  otherVersion[trailer + 8] = 7;
  std::string longer = whole;
  longer[trailer + 12 + 5] = 1;  // a body length of terabytes
  const Case cases[] = {
      {"cut-in-trailer", whole.substr(0, whole.size() - 3), "cut short"},
      {"cut-before-trailer", whole.substr(0, player + 100), "its file is cut short"},
      {"cut-in-body", whole.substr(0, player + 100) + whole.substr(trailer), "checksum does not match"},
      {"flipped", flippedBody, "checksum does not match"},
      {"version", otherVersion, "format version 7; this player reads version 1"},
      {"length", longer, "length"},
  };
  for (const Case& c : cases) {
    const fs::path program = dir / c.name;
    // Each damaged copy is written under its case's name because the error line must start with
    // that name.
    std::ofstream(program, std::ios::binary) << c.bytes;
    fs::permissions(program, fs::perms::owner_all);
    const int status = run("SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + quoted((dir / "stream.raw").string()) + " " +
                           quoted(program.string()) + " >" + quoted((dir / "out.txt").string()) + " 2>" +
                           quoted((dir / "err.txt").string()));
    EXPECT_EQ(status, 1) << c.name;
    const std::string error = readFile(dir / "err.txt");
    EXPECT_EQ(error.rfind(std::string(c.name) + ": ", 0), 0u) << error;
    EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
    EXPECT_EQ(readFile(dir / "out.txt"), "") << c.name;
    // No stream file means the disk driver was never opened, and the empty standard output means
    // the credits were never printed: the refusal comes first.
    EXPECT_FALSE(fs::exists(dir / "stream.raw")) << c.name;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellamorn
