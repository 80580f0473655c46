// A machine without the memory the instruments ask for: every program that
// builds them says so in one line and exits with status 1, leaving no output
// behind, instead of aborting with no word. `ulimit -v` holds each run to a
// fixed address space.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/e2e/e2e_support.h"

namespace vellamorn {
namespace {

namespace fs = std::filesystem;
using e2e::quoted;
using e2e::readFile;
using e2e::run;

// Every channel an instrument whose voices each run a saw through four
// echoes: 14 channels x 32 voices x 4 tempo-locked delay lines, which keep
// their full eight seconds in every voice (a voice does not know the tempo
// before it plays).
std::string echoesSong() {
  std::string s = "tempo 427\nrows 16\n";
  for (int channel = 0; channel < 14; ++channel) {
    s += "instrument " + std::to_string(channel) + " echoes" + std::to_string(channel) + "\n";
    s += "  settings voiceMode poly\n  voice 0 osc\n    waveform saw\n";
    for (int d = 1; d <= 4; ++d) {
      s += "  voice " + std::to_string(d) + " delay\n    in 0 <- " + std::to_string(d - 1) +
           ".0\n    syncIndex 5  decayRate -20  dryDb 0  wetDb -6\n";
    }
    s += "  voice 32 mixer\n    in 0 <- 4.0\n  channel 0 voicebus\n  channel 29 gain\n    in 0 <- 0.0\n";
  }
  s += "track 0\n  order 1\n  pattern 1\n     0 C-4\n     8 off C-4\n";
  return s;
}

// The address space each run gets, KiB: far below what the instruments of
// echoesSong ask for, and plenty for the program and the built-in song. The
// player plays only the built-in song, so it gets less than that needs.
constexpr int kLimitKiB = 1000000;
constexpr int kPlayerLimitKiB = 300000;

TEST(MemoryLimit, EachProgramSaysItHasTooLittleMemoryInOneLine) {
  const fs::path dir = e2e::scratchDir();
  const fs::path song = dir / "echoes.song";
  std::ofstream(song) << echoesSong();
  const std::string limit = "ulimit -v " + std::to_string(kLimitKiB) + "; ";
  struct Case {
    std::string command;
    std::string program;
  };
  const Case cases[] = {
      {"ulimit -v " + std::to_string(kPlayerLimitKiB) + "; timeout 60 " + quoted(VELLAMORN_PLAYER) + " </dev/null",
       "vellamorn"},
      {quoted(VELLAMORN_RENDER) + " --song " + quoted(song.string()) + " " + quoted((dir / "out.wav").string()),
       "vellamorn-render"},
      {quoted(VELLAMORN_RENDER) + " --song " + quoted(song.string()) + " --stems " +
           quoted((dir / "stems").string()) + " " + quoted((dir / "out.flac").string()),
       "vellamorn-render"},
      {"SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" + quoted((dir / "stream.raw").string()) + " " +
           quoted(VELLAMORN_PLAY) + " --no-ui " + quoted(song.string()) + " </dev/null",
       "vellamorn-play"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    const std::string errors = (dir / "err.txt").string();
    EXPECT_EQ(run("(" + limit + c.command + ") >" + quoted((dir / "stdout.txt").string()) + " 2>" + quoted(errors)),
              1);
    const std::string message = readFile(errors);
    EXPECT_EQ(message.rfind(c.program + ": not enough memory to build the instruments (", 0), 0u) << message;
    EXPECT_NE(message.find(" MB asked for)\n"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    EXPECT_FALSE(fs::exists(dir / "out.wav"));
    EXPECT_FALSE(fs::exists(dir / "out.flac"));
    EXPECT_FALSE(fs::exists(dir / "stems"));
  }
  // The built-in song fits in the same space.
  EXPECT_EQ(run("(" + limit + quoted(VELLAMORN_RENDER) + " -q --end 1 " + quoted((dir / "song.wav").string()) +
                ") 2>" + quoted((dir / "err.txt").string())),
            0)
      << readFile(dir / "err.txt");
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellamorn
