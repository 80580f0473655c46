// vellamorn: plays the song. It takes no input: --help and --version answer
// and exit before any audio starts, and every other argument is ignored.
#include <cstdio>

#include "host/player.h"
#include "host/player_options.h"
#include "tools/common/command_line.h"
#include "tools/common/out_of_memory.h"

int main(int argc, char** argv) {
  vellamorn::reportOutOfMemory("vellamorn");
  switch (vellamorn::playerRequest(argc, argv)) {
    case vellamorn::PlayerRequest::help:
      std::fputs(vellamorn::kPlayerHelpText, stdout);
      return 0;
    case vellamorn::PlayerRequest::version:
      std::printf("vellamorn %s\n", vellamorn::versionText());
      return 0;
    case vellamorn::PlayerRequest::play:
      break;
  }
  vellamorn::runPlayer();
}
