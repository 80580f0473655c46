// The command-line conventions every Vellamorn program keeps, as the audio
// tools people already know do: --help and --version answer on standard
// output and exit 0; a usage mistake is one line on standard error and exit
// status 2; any other failure is exit status 1.
#pragma once

#include <optional>
#include <string>

namespace CLI {
class App;
}

namespace vellamorn {

// The release, "0.1", as the build names it.
const char* versionText();

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Adds --version to `app`, answering "<program> <version>".
void addVersionFlag(CLI::App& app, const std::string& program);

// Parses the command line. Returns nothing when the program should go on,
// otherwise the exit status: 0 after --help or --version (printed on
// standard output), kExitUsage after printing
// "<program>: <what is wrong> (see --help)" on standard error.
std::optional<int> parseCommandLine(CLI::App& app, const std::string& program, int argc, char** argv);

}  // namespace vellamorn
