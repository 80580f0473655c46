// The release, apart from the command-line conventions so that a program that
// only names its version (the standalone player) links no option parser.
#include "tools/common/command_line.h"

namespace vellamorn {

const char* versionText() { return VELLAMORN_VERSION; }

}  // namespace vellamorn
