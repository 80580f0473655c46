// The command-line conventions every Vellamorn program keeps, as the audio
// tools people already know do: --help and --version answer on standard
// output and exit 0; a usage mistake is one line on standard error and exit
// status 2; any other failure is exit status 1.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace CLI {
class App;
class Validator;
}  // namespace CLI

namespace vellamorn {

// The release, "0.1", as the build names it.
const char* versionText();

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// Adds --version to `app`, answering "<program> <version>".
void addVersionFlag(CLI::App& app, const std::string& program);

// What a numeric option takes: a decimal number (a whole one when `whole`)
// from `lowest` to `highest` (above `lowest`, when `lowestExcluded`).
struct NumberRange {
  double lowest = 0.0;
  double highest = 0.0;
  bool whole = false;
  bool lowestExcluded = false;
};

// Whether `text` is a number `range` takes; "nan", "inf" and hexadecimal,
// which the C library would read, are not.
bool numberIn(const std::string& text, const NumberRange& range);

// The check every numeric option carries, so that any mistake reads the same
// in every program: "--gain: 'abc' is not a number from -200 to 60".
CLI::Validator numberCheck(const NumberRange& range);

// The nearest of `names` to `name` by edit distance, when it is near enough
// to be a slip of the fingers ("--strat" for "--start"); "" otherwise.
std::string nearestName(const std::string& name, const std::vector<std::string>& names);

// Parses the command line. Returns nothing when the program should go on,
// otherwise the exit status: 0 after --help or --version (printed on
// standard output), kExitUsage after printing
// "<program>: <what is wrong> (see --help)" on standard error: an option the
// program does not have is named as such, with the nearest one it has.
std::optional<int> parseCommandLine(CLI::App& app, const std::string& program, int argc, char** argv);

}  // namespace vellamorn
