// The player as a user starts it when it should not play: asked for its help
// or version, or on a machine where no audio device opens.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include "host/console.h"
#include "host/player_options.h"
#include "tests/e2e/e2e_support.h"

namespace vellamorn {
namespace {

namespace fs = std::filesystem;
using e2e::quoted;
using e2e::readFile;

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class PlayerStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = e2e::scratchDir();
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Runs the player with `arguments` and SDL's audio driver `driver`. A
  // player that started to play would run for minutes: `timeout` stops it.
  Outcome runPlayer(const std::string& arguments, const std::string& driver, const std::string& environment = "") {
    const std::string line = "env SDL_AUDIODRIVER=" + driver + " " + environment +
                             " SDL_DISKAUDIOFILE=" + quoted(stream().string()) +
                             " timeout 60 " + quoted(VELLAMORN_PLAYER) + " " + arguments + " >" +
                             quoted((dir_ / "stdout.txt").string()) + " 2>" + quoted((dir_ / "stderr.txt").string());
    const int status = std::system(line.c_str());
    Outcome outcome;
    outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    outcome.out = readFile(dir_ / "stdout.txt");
    outcome.err = readFile(dir_ / "stderr.txt");
    return outcome;
  }

  // Where SDL's disk driver would write what the player streams.
  fs::path stream() const { return dir_ / "stream.raw"; }
  fs::path dir() const { return dir_; }

 private:
  fs::path dir_;
};

TEST_F(PlayerStartup, HelpAndVersionAnswerOnStandardOutputWithoutStartingAudio) {
  const struct {
    const char* arguments;
    std::string expected;
  } cases[] = {
      {"--help", kPlayerHelpText},
      {"--version", "vellamorn 0.1\n"},
      {"extra --version --help", "vellamorn 0.1\n"},
  };
  for (const auto& c : cases) {
    // The disk driver would open: the player must not even try.
    const Outcome outcome = runPlayer(c.arguments, "disk");
    EXPECT_EQ(outcome.status, 0) << c.arguments;
    EXPECT_EQ(outcome.out, c.expected) << c.arguments;
    EXPECT_EQ(outcome.err, "") << c.arguments;
    EXPECT_FALSE(fs::exists(stream())) << c.arguments << ": the player opened the audio device";
  }
}

// SDL's OSS driver finds no /dev/dsp on a machine without a sound card, and
// gives up at once.
TEST_F(PlayerStartup, WithoutAnAudioDeviceTheCreditsTheErrorAndTheReasonEndInExitStatusOne) {
  for (const char* arguments : {"", "--ignored argument"}) {
    const Outcome outcome = runPlayer(arguments, "dsp");
    EXPECT_EQ(outcome.status, 1) << arguments;
    EXPECT_EQ(outcome.out, std::string(kCreditsText) + kNoAudioText) << arguments;
    // One line, naming the call that failed and what SDL said.
    EXPECT_EQ(outcome.err.rfind("vellamorn: DirectSoundCreate failed: SDL: dsp: ", 0), 0u) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_NE(outcome.err.find("(DSERR_NODRIVER, 0x88780078)\n"), std::string::npos) << outcome.err;
  }
}

// ALSA's library prints lines of its own while SDL's ALSA driver looks for
// a device on a machine without a sound card; here its default device names
// a card there is none of, so that it does so on any machine.
TEST_F(PlayerStartup, WithoutASoundCardTheReasonIsOneLineWithNothingOfALSAs) {
  std::ofstream(dir() / "asound.conf") << "pcm.!default { type hw card \"vellamorn-no-card\" }\n"
                                          "ctl.!default { type hw card \"vellamorn-no-card\" }\n";
  const Outcome outcome = runPlayer("", "alsa", "ALSA_CONFIG_PATH=" + quoted((dir() / "asound.conf").string()));
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.out, std::string(kCreditsText) + kNoAudioText);
  EXPECT_EQ(outcome.err.find("ALSA lib"), std::string::npos) << outcome.err;
  EXPECT_EQ(outcome.err.rfind("vellamorn: DirectSoundCreate failed: SDL: ALSA: ", 0), 0u) << outcome.err;
  EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
}

}  // namespace
}  // namespace vellamorn
