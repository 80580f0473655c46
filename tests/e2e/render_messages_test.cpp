// What the programs say to a user's mistakes, as the user sees it: one line
// on standard error, in the programs' own words, naming what is wrong, and
// the exit status that goes with it (2 for a usage mistake, 1 for anything
// else). Also what the renderer can say of a song without rendering it
// (--info) and a song source read from standard input (--song -).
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

const fs::path kExamples = fs::path(VELLAMORN_TEST_SONGS).parent_path().parent_path() / "examples";
const std::string kStarter = (kExamples / "starter.song").string();
const std::string kEndless = (fs::path(VELLAMORN_TEST_SONGS) / "endless.song").string();

// Its note is released after two rows, but the delay repeats its echoes
// forever: the channel rings on with no note held (and the compiler warns).
const char* const kRingingSong = R"(tempo 427
rows 4
instrument 0 echo
  voice 0 osc
  voice 32 mixer
    in 0 <- 0.0
  channel 0 voicebus
  channel 5 delay
    in 0 <- 0.0
    delayTime 0.1  decayRate 0
  channel 29 gain
    in 0 <- 5.0
track 0
  order 1
  pattern 1
    0 C-4
    2 off C-4
)";

TEST(RenderMessages, EachMistakeIsOneLineInTheProgramsOwnWords) {
  const fs::path dir = e2e::scratchDir();
  std::ofstream(dir / "ringing.song") << kRingingSong;
  const std::string render = quoted(VELLAMORN_RENDER);
  const std::string starter = " --song " + quoted(kStarter);
  struct Case {
    std::string program;
    std::string arguments;
    int status;
    std::string message;  // the line, or its beginning when `whole` is false
    bool whole = true;
  };
  const Case cases[] = {
      // Numbers: not a number, out of range, not whole, not finite.
      {render, "--gain abc x.wav", 2, "vellamorn-render: --gain: 'abc' is not a number from -200 to 60 (see --help)\n"},
      {render, "--gain 80 x.wav", 2, "vellamorn-render: --gain: '80' is not a number from -200 to 60 (see --help)\n"},
      {render, "--threads 1.5 x.wav", 2,
       "vellamorn-render: --threads: '1.5' is not a whole number from 1 to 64 (see --help)\n"},
      {render, "--threads 0x10 x.wav", 2,
       "vellamorn-render: --threads: '0x10' is not a whole number from 1 to 64 (see --help)\n"},
      {render, "--max-minutes nan x.wav", 2,
       "vellamorn-render: --max-minutes: 'nan' is not a number above 0 and at most 10000 (see --help)\n"},
      {render, "--max-minutes 0 x.wav", 2,
       "vellamorn-render: --max-minutes: '0' is not a number above 0 and at most 10000 (see --help)\n"},
      // Options a program does not have, and one argument too many.
      {render, "--rate 48000 x.wav", 2, "vellamorn-render: unknown option --rate (see --help)\n"},
      {render, "--strat 1 x.wav", 2, "vellamorn-render: unknown option --strat (did you mean --start?) (see --help)\n"},
      {render, "--gian=3 x.wav", 2, "vellamorn-render: unknown option --gian (did you mean --gain?) (see --help)\n"},
      {render, "x.wav y.wav", 2, "vellamorn-render: 'y.wav' is one argument too many (see --help)\n"},
      {render, "-x x.wav", 2, "vellamorn-render: unknown option -x (see --help)\n"},
      {render, "x.wav --gain", 2, "vellamorn-render: --gain needs a value (DB) (see --help)\n"},
      {quoted(VELLAMORN_SONGC), quoted(kStarter) + " --dupm", 2,
       "vellamorn-songc: unknown option --dupm (did you mean --dump?) (see --help)\n"},
      {quoted(VELLAMORN_PLAY), "--wach " + quoted(kStarter), 2,
       "vellamorn-play: unknown option --wach (did you mean --watch?) (see --help)\n"},
      // Ranges: a bare number is a position, seconds say so.
      {render, "--end 0 x.wav", 2,
       "vellamorn-render: --end 0 is the song's very start: nothing lies before it (see --help)\n"},
      {render, starter + " --start 8 x.wav", 2,
       "vellamorn-render: --start: the song has order positions 0-3 (4: its last one's end); did you mean 8s? "
       "(see --help)\n"},
      {render, starter + " --end 9 x.wav", 2,
       "vellamorn-render: --end: the song has order positions 0-3 (4: its last one's end); did you mean 9s? "
       "(see --help)\n"},
      {render, starter + " --start 8x x.wav", 2,
       "vellamorn-render: --start: '8x' is neither an order position nor a time (8s, 8.5s, 1:15 or 1:15.250) "
       "(see --help)\n"},
      // Where the output cannot go, and why.
      {render, "/proc/version", 1, "vellamorn-render: /proc/version: cannot write there: ", false},
      // A song that does not end: what still sounds, and the minutes counted right.
      {render, "-q --max-minutes 1 --song " + quoted(kEndless) + " x.wav", 1,
       "vellamorn-render: the song has not ended after 1 minute of audio: its order positions are not over "
       "(position 13 of 45); x.wav not written\n"},
      {render, "-q --max-minutes 4 --song " + quoted(kEndless) + " x.wav", 1,
       "vellamorn-render: the song has not ended after 4 minutes of audio: channel 0 (drone) still holds C-3 (a "
       "note never released?); x.wav not written\n"},
      {render, "-q --max-minutes 0.1 --song ringing.song x.wav", 1,
       "ringing.song:10: warning: channel 5 delay: decayRate 0 dB/s never lets the echoes fade: the channel never "
       "falls silent; its range is -100 to -1 dB/s\n"
       "vellamorn-render: the song has not ended after 0.1 minutes of audio: channel 0 (echo) holds no note but "
       "still rings (a tail that feeds itself?); x.wav not written\n"},
  };
  for (const Case& c : cases) {
    const int status = run("cd " + quoted(dir.string()) + " && " + c.program + " " + c.arguments +
                           " </dev/null >out.txt 2>err.txt");
    std::string err = readFile(dir / "err.txt");
    EXPECT_EQ(status, c.status) << c.arguments << ": " << err;
    // The compiler's warnings on the source come first (the endless song's
    // held note): unless a case expects them, the mistake is what follows.
    while (c.message.find(": warning: ") == std::string::npos && err.find(": warning: ") < err.find('\n')) {
      err.erase(0, err.find('\n') + 1);
    }
    if (c.whole) {
      EXPECT_EQ(err, c.message) << c.arguments;
    } else {
      EXPECT_EQ(err.rfind(c.message, 0), 0u) << c.arguments << ": " << err;
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    }
    EXPECT_FALSE(fs::exists(dir / "x.wav")) << c.arguments;
  }
  fs::remove_all(dir);
}

TEST(RenderMessages, SecondsSaySoAndPositionsAreBareNumbers) {
  const fs::path dir = e2e::scratchDir();
  const std::string render = "cd " + quoted(dir.string()) + " && " + quoted(VELLAMORN_RENDER) + " -q --raw --song " +
                             quoted(kStarter) + " ";
  // 8s, 0:08 and 8.0 are the same frame; position 1 begins at 8 s as well
  // (64 rows of 0.125 s), cut at the block where the sequencer reaches it.
  for (const char* start : {"8s", "0:08", "0:08.000", "8.0"}) {
    ASSERT_EQ(run(render + "--start " + start + " --end 8.5s " + start + ".raw"), 0) << start;
    EXPECT_EQ(readFile(dir / (std::string(start) + ".raw")).size(), 22050u * 4) << start;
  }
  ASSERT_EQ(run(render + "--start 1 --end 2 position.raw"), 0);
  EXPECT_NEAR(double(readFile(dir / "position.raw").size()) / 4, 8.0 * 44100, 256);
  fs::remove_all(dir);
}

TEST(RenderMessages, InfoDescribesASongWithoutRenderingIt) {
  const fs::path dir = e2e::scratchDir();
  ASSERT_EQ(run(quoted(VELLAMORN_RENDER) + " --info " + quoted(kStarter) + " >" + quoted((dir / "a.txt").string())),
            0);
  const std::string info = readFile(dir / "a.txt");
  for (const std::string& line :
       {"title      " + kStarter + "\n", std::string("credits    'Starter' by Your name\n"
                                                  "           Four positions of four bars in A minor: Am F C G\n"
                                                  "length     0:32.000 nominal: 4 positions x 64 rows x 0.125 s"),
        std::string("positions  4 (0-3)\n"), std::string("tempo      120 (a row lasts 0.125 s)\n"),
        std::string("channels   5 of 14\n"), std::string("   0 bass       osc, filter, ampenv,"),
        std::string("   4 kick       osc, ampenv,")}) {
    EXPECT_NE(info.find(line), std::string::npos) << line << "\n" << info;
  }
  EXPECT_EQ(info.find("\n   5 "), std::string::npos) << "a channel the song has not: " << info;
  // From standard input, and through --song, the same but for its name.
  ASSERT_EQ(run(quoted(VELLAMORN_RENDER) + " --info - <" + quoted(kStarter) + " >" + quoted((dir / "b.txt").string())),
            0);
  std::string fromInput = readFile(dir / "b.txt");
  ASSERT_EQ(fromInput.rfind("title      <stdin>\n", 0), 0u) << fromInput;
  EXPECT_EQ(fromInput.substr(fromInput.find('\n')), info.substr(info.find('\n')));
  ASSERT_EQ(run(quoted(VELLAMORN_RENDER) + " --song " + quoted(kStarter) + " --info >" +
                quoted((dir / "c.txt").string())),
            0);
  EXPECT_EQ(readFile(dir / "c.txt"), info);
  // The compiled-in song: its 45 positions and fourteen channels.
  ASSERT_EQ(run(quoted(VELLAMORN_RENDER) + " --info >" + quoted((dir / "d.txt").string())), 0);
  const std::string builtIn = readFile(dir / "d.txt");
  EXPECT_NE(builtIn.find("positions  45 (0-44)\n"), std::string::npos) << builtIn;
  EXPECT_NE(builtIn.find("channels   14 of 14\n"), std::string::npos) << builtIn;
  // A tempo near 0 makes a song of years, told in years.
  std::string slow = readFile(kStarter);
  slow.replace(slow.find("tempo 120"), 9, "tempo 1e-30");
  std::ofstream(dir / "slow.song") << slow;
  ASSERT_EQ(run(quoted(VELLAMORN_RENDER) + " --info " + quoted((dir / "slow.song").string()) + " >" +
                quoted((dir / "e.txt").string())),
            0);
  const std::string slowInfo = readFile(dir / "e.txt");
  EXPECT_NE(slowInfo.find("length     1.22e+26 years nominal: 4 positions x 64 rows x 1.5e+31 s"), std::string::npos)
      << slowInfo;
  fs::remove_all(dir);
}

TEST(RenderMessages, ASongSourceOnStandardInputRendersAsItsFileAndIsNamedStdin) {
  const fs::path dir = e2e::scratchDir();
  const std::string render = "cd " + quoted(dir.string()) + " && " + quoted(VELLAMORN_RENDER) + " -q --raw --end 1 ";
  ASSERT_EQ(run(render + "--song " + quoted(kStarter) + " file.raw"), 0);
  ASSERT_EQ(run(render + "--song - file-stdin.raw <" + quoted(kStarter)), 0);
  EXPECT_EQ(readFile(dir / "file-stdin.raw"), readFile(dir / "file.raw"));
  std::ofstream(dir / "bad.song") << "tempo 120\nrows 16\ninstrument 0 x\n  voice 0 nosuchdevice\n";
  EXPECT_EQ(run(render + "--song - x.raw <bad.song 2>err.txt"), 1);
  EXPECT_EQ(readFile(dir / "err.txt").rfind("<stdin>:4: ", 0), 0u) << readFile(dir / "err.txt");
  EXPECT_FALSE(fs::exists(dir / "x.raw"));
  fs::remove_all(dir);
}

TEST(RenderMessages, TheSummaryAndTheReportCountOnlyTheChannelsTheSongHas) {
  const fs::path dir = e2e::scratchDir();
  // The starter's first position: pad and arpeggio play, bass, hat and kick
  // wait; the other nine channels it has not.
  ASSERT_EQ(run("cd " + quoted(dir.string()) + " && " + quoted(VELLAMORN_RENDER) +
                " --end 1 --report --stems stems --song " + quoted(kStarter) + " x.wav >out.txt"),
            0);
  const std::string out = readFile(dir / "out.txt");
  EXPECT_NE(out.find("; 2 stems written to stems, 3 silent channels left out\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  pos   00   01   02   03   04\n"), std::string::npos) << out;
  EXPECT_NE(out.find("  channel levels     bass silent, pad "), std::string::npos) << out;
  EXPECT_NE(out.find("\n  04 kick silent\n"), std::string::npos) << out;
  EXPECT_EQ(out.find("ch05"), std::string::npos) << out;
  EXPECT_EQ(out.find("\n  05 "), std::string::npos) << out;
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellamorn
