#include "tools/common/command_line.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include <CLI/CLI.hpp>

namespace vellamorn {

void addVersionFlag(CLI::App& app, const std::string& program) {
  app.set_version_flag("--version", program + " " + versionText(), "Print the program's version and exit");
}

namespace {

// "-200", "0.5", "10000": as short as the number allows.
std::string shortNumber(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// "a number from -200 to 60", "a whole number from 1 to 64", "a number above
// 0 and at most 10000".
std::string rangeText(const NumberRange& range) {
  return std::string(range.whole ? "a whole number " : "a number ") +
         (range.lowestExcluded ? "above " + shortNumber(range.lowest) + " and at most "
                               : "from " + shortNumber(range.lowest) + " to ") +
         shortNumber(range.highest);
}

// Edits (an insertion, a deletion, a change or two neighbours swapped) that
// turn `a` into `b`: a swap is one slip of the fingers, not two.
std::size_t editDistance(const std::string& a, const std::string& b) {
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) {
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
      }
    }
  }
  return d[a.size()][b.size()];
}

// Whether an argument CLI11 could not place reads as an option: a dash and
// something that is not a number ("-3" is a value).
bool looksLikeOption(const std::string& argument) {
  if (argument.size() < 2 || argument[0] != '-') return false;
  double ignored = 0.0;
  const char* end = argument.data() + argument.size();
  return std::from_chars(argument.data(), end, ignored).ptr != end;
}

// One line for the arguments the program could not place: the first that
// reads as an option is an option it does not have; otherwise the first is
// one argument too many.
std::string extrasText(const CLI::App& app, const std::vector<std::string>& extras) {
  const auto option = std::find_if(extras.begin(), extras.end(), looksLikeOption);
  if (option == extras.end()) {
    return extras.empty() ? std::string("unexpected arguments")
                          : "'" + extras.front() + "' is one argument too many";
  }
  const std::size_t equals = option->find('=');
  const std::string name = equals > 2 ? option->substr(0, equals) : *option;
  std::vector<std::string> names;
  for (const CLI::Option* o : app.get_options()) {
    for (const std::string& n : o->get_lnames()) names.push_back("--" + n);
    for (const std::string& n : o->get_snames()) names.push_back("-" + n);
  }
  const std::string nearest = nearestName(name, names);
  return "unknown option " + name + (nearest.empty() ? std::string() : " (did you mean " + nearest + "?)");
}

// CLI11 says an option given without its value as "--gain: 1 required DB
// missing"; "--gain needs a value (DB)" says it plainly. Anything else is
// left as it is.
std::string missingValueText(const std::string& what) {
  const std::size_t colon = what.find(": 1 required ");
  const std::string tail = " missing";
  if (colon == std::string::npos || what.size() < tail.size() ||
      what.compare(what.size() - tail.size(), tail.size(), tail) != 0) {
    return what;
  }
  const std::size_t type = colon + std::string(": 1 required ").size();
  return what.substr(0, colon) + " needs a value (" + what.substr(type, what.size() - tail.size() - type) + ")";
}

}  // namespace

bool numberIn(const std::string& text, const NumberRange& range) {
  const char* first = text.data() + (!text.empty() && text[0] == '+' ? 1 : 0);
  const char* end = text.data() + text.size();
  double value = 0.0;
  const std::from_chars_result read = std::from_chars(first, end, value, std::chars_format::general);
  if (read.ec != std::errc() || read.ptr != end || !std::isfinite(value)) return false;
  if (range.whole && value != std::floor(value)) return false;
  return (range.lowestExcluded ? value > range.lowest : value >= range.lowest) && value <= range.highest;
}

CLI::Validator numberCheck(const NumberRange& range) {
  return CLI::Validator(
      [range](std::string& text) -> std::string {
        return numberIn(text, range) ? std::string() : "'" + text + "' is not " + rangeText(range);
      },
      // No description: the option's own help gives its range in words.
      "");
}

std::string nearestName(const std::string& name, const std::vector<std::string>& names) {
  std::string best;
  std::size_t bestDistance = 0;
  for (const std::string& candidate : names) {
    const std::size_t d = editDistance(name, candidate);
    if (best.empty() || d < bestDistance) {
      best = candidate;
      bestDistance = d;
    }
  }
  // One slip in a short name, two in a long one, counted without the
  // dashes: "--strat" is "--start", but "--rate" is not "--raw", and a
  // name of one or two letters is too short to guess from.
  const std::size_t letters = name.size() - std::min(name.find_first_not_of('-'), name.size());
  const std::size_t allowed = std::min<std::size_t>(2, std::max<std::size_t>(1, letters / 4));
  return !best.empty() && letters >= 3 && bestDistance <= allowed ? best : std::string();
}

std::optional<int> parseCommandLine(CLI::App& app, const std::string& program, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return std::nullopt;
  } catch (const CLI::CallForHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForAllHelp& e) {
    return app.exit(e);
  } catch (const CLI::CallForVersion& e) {
    return app.exit(e);
  } catch (const CLI::ExtrasError&) {
    std::fprintf(stderr, "%s: %s (see --help)\n", program.c_str(), extrasText(app, app.remaining()).c_str());
    return kExitUsage;
  } catch (const CLI::ArgumentMismatch& e) {
    std::fprintf(stderr, "%s: %s (see --help)\n", program.c_str(), missingValueText(e.what()).c_str());
    return kExitUsage;
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s (see --help)\n", program.c_str(), e.what());
    return kExitUsage;
  }
}

}  // namespace vellamorn
