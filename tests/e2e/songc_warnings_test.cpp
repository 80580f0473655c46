// The song compiler's warnings through the real programs: vellamorn-songc
// prints them and still writes the tables; with --Werror it fails and writes
// nothing; the renderer prints the same lines before it renders.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace vellamorn {
namespace {

namespace fs = std::filesystem;
using e2e::quoted;
using e2e::readFile;
using e2e::run;
using e2e::scratchDir;

// One row per pattern, so that it renders in a moment; the delay's decay
// rate grows its echoes, and its line is the one warning. The note is
// released on the row it starts.
const char* const kSong = R"(tempo 427
rows 1
instrument 0 test
  voice 0 osc
  voice 32 mixer
    in 0 <- 0.0
  channel 0 voicebus
  channel 5 delay
    in 0 <- 0.0
    delayTime 0.1  decayRate 3  wetDb -60
  channel 29 gain
    in 0 <- 5.0
track 0
  order 1 0*44
  pattern 1
    0 C-4 1
    0 off C-4
)";

std::string warningIn(const fs::path& source) {
  return source.string() +
         ":10: warning: channel 5 delay: decayRate 3 dB/s grows the echoes forever: the channel never falls silent; "
         "its range is -100 to -1 dB/s\n";
}

TEST(SongcWarnings, AWarningIsPrintedAndTheTablesAreWrittenAllTheSame) {
  const fs::path dir = scratchDir();
  const fs::path source = dir / "grows.song";
  std::ofstream(source) << kSong;
  const fs::path cpp = dir / "tables.cpp";
  EXPECT_EQ(run(quoted(VELLAMORN_SONGC) + " " + quoted(source.string()) + " --cpp " + quoted(cpp.string()) +
                       " 2>" + quoted((dir / "stderr.txt").string())),
            0);
  EXPECT_EQ(readFile(dir / "stderr.txt"), warningIn(source));
  EXPECT_TRUE(fs::exists(cpp));
  fs::remove_all(dir);
}

TEST(SongcWarnings, WerrorFailsOnAWarningAndWritesNothing) {
  const fs::path dir = scratchDir();
  const fs::path source = dir / "grows.song";
  std::ofstream(source) << kSong;
  const fs::path cpp = dir / "tables.cpp";
  EXPECT_EQ(run(quoted(VELLAMORN_SONGC) + " --Werror " + quoted(source.string()) + " --cpp " +
                       quoted(cpp.string()) + " --dump >" + quoted((dir / "stdout.txt").string()) + " 2>" +
                       quoted((dir / "stderr.txt").string())),
            1);
  EXPECT_EQ(readFile(dir / "stderr.txt"), warningIn(source));
  EXPECT_EQ(readFile(dir / "stdout.txt"), "");
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 3) << "only the source, stdout.txt and stderr.txt";
  fs::remove_all(dir);
}

TEST(SongcWarnings, WerrorPassesASourceWithoutWarnings) {
  const fs::path dir = scratchDir();
  const fs::path source = dir / "fades.song";
  std::string text = kSong;
  text.replace(text.find("decayRate 3"), 11, "decayRate -9");
  std::ofstream(source) << text;
  const fs::path cpp = dir / "tables.cpp";
  EXPECT_EQ(run(quoted(VELLAMORN_SONGC) + " --Werror " + quoted(source.string()) + " --cpp " +
                       quoted(cpp.string()) + " 2>" + quoted((dir / "stderr.txt").string())),
            0);
  EXPECT_EQ(readFile(dir / "stderr.txt"), "");
  EXPECT_TRUE(fs::exists(cpp));
  fs::remove_all(dir);
}

// A panner left without a pan law is silent, an `off` of a note never
// struck releases nothing, and a note left held keeps the song going: each
// is one line naming the line to look at, in source order, and -w hides
// them all.
TEST(SongcWarnings, SilentDefaultsAndNotesThatNeverEndAreWarnedOfWithTheirLines) {
  const fs::path dir = scratchDir();
  const fs::path source = dir / "held.song";
  std::string text = kSong;
  text.replace(text.find("    0 off C-4\n"), 14, "    0 off D-4\n");
  text.replace(text.find("  channel 29 gain"), 17, "  channel 6 panner\n    in 0 <- 5.0\n  channel 29 gain");
  text.replace(text.find("in 0 <- 5.0\ntrack"), 11, "in 0 <- 6.0");
  text.replace(text.find("decayRate 3"), 11, "decayRate -9");
  std::ofstream(source) << text;
  EXPECT_EQ(run(quoted(VELLAMORN_SONGC) + " " + quoted(source.string()) + " 2>" +
                       quoted((dir / "stderr.txt").string())),
            0);
  const std::string name = source.string();
  EXPECT_EQ(readFile(dir / "stderr.txt"),
            name + ":11: warning: channel 6 panner is silent: it has no pan law until lawIndex is set (0 passes the "
                   "centre at 0 dB)\n" +
                name + ":18: warning: track 0: C-4 is still held when the song ends and nothing releases it, so the "
                       "channel never falls silent and the song never ends (add 'off C-4' after it)\n" +
                name + ":19: warning: track 0: off D-4 releases nothing at position 0 (row 0): D-4 is not sounding on "
                       "this track there\n");
  EXPECT_EQ(run(quoted(VELLAMORN_SONGC) + " -w " + quoted(source.string()) + " 2>" +
                       quoted((dir / "quiet.txt").string())),
            0);
  EXPECT_EQ(readFile(dir / "quiet.txt"), "");
  fs::remove_all(dir);
}

TEST(SongcWarnings, TheRendererPrintsTheSameWarningsAndRenders) {
  const fs::path dir = scratchDir();
  // Without the mixer's input the song is silent (and ends), with two more
  // warnings: the oscillator's output and the mixer's inputs.
  const fs::path source = dir / "silent.song";
  std::string text = kSong;
  text.erase(text.find("    in 0 <- 0.0\n"), 16);
  std::ofstream(source) << text;
  ASSERT_EQ(run(quoted(VELLAMORN_SONGC) + " " + quoted(source.string()) + " 2>" +
                       quoted((dir / "songc.txt").string())),
            0);
  const std::string warnings = readFile(dir / "songc.txt");
  EXPECT_EQ(std::count(warnings.begin(), warnings.end(), '\n'), 3) << warnings;
  EXPECT_NE(warnings.find("silent.song:4: warning: voice 0 osc's output goes nowhere"), std::string::npos) << warnings;
  EXPECT_NE(warnings.find("silent.song:5: warning: voice 32 mixer has 4 inputs and none is connected"),
            std::string::npos)
      << warnings;

  const fs::path wav = dir / "silent.wav";
  EXPECT_EQ(run(quoted(VELLAMORN_RENDER) + " --quiet --song " + quoted(source.string()) + " " +
                       quoted(wav.string()) + " 2>" + quoted((dir / "render.txt").string())),
            0);
  EXPECT_EQ(readFile(dir / "render.txt"), warnings);
  EXPECT_TRUE(fs::exists(wav));
  fs::remove_all(dir);
}

// A source is untrusted text, and its mistakes are printed to a terminal:
// an escape sequence in a word (here one that sets the window's title) must
// reach standard error escaped, from the compiler and from the renderer.
TEST(SongcWarnings, AnEscapeSequenceInTheSourceReachesTheTerminalEscaped) {
  const fs::path dir = scratchDir();
  const fs::path source = dir / "escape.song";
  std::string text = kSong;
  text.replace(text.find("voice 0 osc"), 11, "voice 0 \x1b]0;owned\x07osc");
  std::ofstream(source) << text;
  const std::string expected = source.string() + ":4: unknown device '\\x1b]0;owned\\x07osc'";
  for (const std::string& command :
       {quoted(VELLAMORN_SONGC) + " " + quoted(source.string()),
        quoted(VELLAMORN_RENDER) + " --quiet --song " + quoted(source.string()) + " " +
            quoted((dir / "escape.wav").string())}) {
    SCOPED_TRACE(command);
    EXPECT_EQ(run(command + " 2>" + quoted((dir / "stderr.txt").string())), 1);
    const std::string stderrText = readFile(dir / "stderr.txt");
    EXPECT_EQ(stderrText.find('\x1b'), std::string::npos) << stderrText;
    EXPECT_EQ(stderrText.find('\x07'), std::string::npos) << stderrText;
    EXPECT_NE(stderrText.find(expected), std::string::npos) << stderrText;
  }
  EXPECT_FALSE(fs::exists(dir / "escape.wav"));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellamorn
