#include "tools/common/command_line.h"

#include <cstdio>

#include <CLI/CLI.hpp>

namespace vellamorn {

const char* versionText() { return VELLAMORN_VERSION; }

void addVersionFlag(CLI::App& app, const std::string& program) {
  app.set_version_flag("--version", program + " " + versionText(), "Print the program's version and exit");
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
  } catch (const CLI::ParseError& e) {
    std::fprintf(stderr, "%s: %s (see --help)\n", program.c_str(), e.what());
    return kExitUsage;
  }
}

}  // namespace vellamorn
