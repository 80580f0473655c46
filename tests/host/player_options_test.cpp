// The player's command line: only --help and --version mean anything.
#include "host/player_options.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace vellamorn {
namespace {

// Each case puts the program name first, as argv[0] would hold it. Whichever of --help or
// --version comes first decides the request, and any other argument, even a near spelling like -h
// or --helpful, leaves the default play request.
TEST(PlayerOptions, OnlyHelpAndVersionAnswerAndTheFirstOfThemWins) {
  struct Case {
    std::vector<const char*> args;
    PlayerRequest expected;
  };
  const Case cases[] = {
      {{}, PlayerRequest::play},
      {{"--help"}, PlayerRequest::help},
      {{"--version"}, PlayerRequest::version},
      {{"song.wav", "--help"}, PlayerRequest::help},
      {{"--version", "--help"}, PlayerRequest::version},
      {{"--help", "--version"}, PlayerRequest::help},
      // Anything else is ignored, as the player takes no input.
      {{"-h"}, PlayerRequest::play},
      {{"--helpful"}, PlayerRequest::play},
      {{"-v", "--quiet", "x"}, PlayerRequest::play},
  };
  for (const Case& c : cases) {
    std::vector<const char*> argv{"vellamorn"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string line;
    // The joined arguments serve only to label a failing expectation with the command line that
    // was tried.
    for (const char* arg : c.args) line += std::string(" ") + arg;
    EXPECT_EQ(playerRequest(static_cast<int>(argv.size()), argv.data()), c.expected) << "vellamorn" << line;
  }
}

// The help must begin with the usage line, name both options, the renderer and exit statuses 0 and
// 1, and quote the no-audio message across its line break. It must end with a newline.
TEST(PlayerOptions, TheHelpTellsTheUsageTheRendererAndEveryExitStatus) {
  const std::string help = kPlayerHelpText;
  EXPECT_EQ(help.rfind("Usage: vellamorn", 0), 0u) << "help2man takes the usage from the first line";
  for (const char* part : {"--help", "--version", "vellamorn-render", "Exit status:", "\n  0  ", "\n  1  ",
                           "Couldn't open\n     DirectSound!"}) {
    EXPECT_NE(help.find(part), std::string::npos) << part;
  }
  EXPECT_EQ(help.back(), '\n');
}

}  // namespace
}  // namespace vellamorn
