/*
 * Returns the first --help or --version among the arguments, scanning left to right; any other
 * argument is skipped.
 */
#include "host/player_options.h"

#include <cstring>

namespace vellamorn {

PlayerRequest playerRequest(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) return PlayerRequest::help;
    if (std::strcmp(argv[i], "--version") == 0) return PlayerRequest::version;
  }
  return PlayerRequest::play;
}

}  // namespace vellamorn
