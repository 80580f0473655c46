// vellamorn-songc: compiles a song source into the tables the player plays.
// The build runs it to generate the compiled-in tables from song/vellamorn.song;
// a composer runs it to check a source or to print tables back as source.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include "tools/common/command_line.h"
#include "tools/songc/device_reference.h"
#include "tools/songc/song_compiler.h"
#include "tools/songc/song_printer.h"
#include "tools/songc/table_source_writer.h"

namespace {

// Writes beside the target and renames, so that a failed run never leaves a
// half-written file under the target's name.
bool writeWhole(const std::string& path, const std::string& text, std::string& error) {
  const std::string temp = path + ".tmp" + std::to_string(::getpid());
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out || !(out << text) || !out.flush()) {
      error = path + ": cannot write it";
      std::error_code ignored;
      std::filesystem::remove(temp, ignored);
      return false;
    }
  }
  std::error_code failed;
  std::filesystem::rename(temp, path, failed);
  if (failed) {
    error = path + ": cannot write it (" + failed.message() + ")";
    std::filesystem::remove(temp, failed);
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string source;
  std::string cppPath;
  bool dump = false;
  bool devices = false;

  CLI::App app{"Compiles a song source of 'Vellamorn' (docs/song-format.md) into song and patch tables.\n"
               "With no option it only checks the source.",
               "vellamorn-songc"};
  auto* sourceOption = app.add_option("source", source, "The song source");
  app.add_flag("--devices", devices, "Print the reference of every device a source can use (Markdown)");
  app.add_option("--cpp", cppPath, "Write the tables as C++ source to this file");
  app.add_flag("--dump", dump, "Print the compiled tables back as song source");
  bool warningsAreErrors = false;
  bool noWarnings = false;
  app.add_flag("--Werror", warningsAreErrors, "Treat every warning as an error: exit with status 1 and write nothing");
  app.add_flag("-w,--no-warnings", noWarnings, "Print no warnings")->excludes("--Werror");
  vellamorn::addVersionFlag(app, "vellamorn-songc");
  if (const auto status = vellamorn::parseCommandLine(app, "vellamorn-songc", argc, argv)) return *status;
  if (devices) {
    std::fputs(vellamorn::deviceReference().c_str(), stdout);
    if (source.empty()) return 0;
  }
  if (source.empty()) {
    std::fprintf(stderr, "vellamorn-songc: %s is required (see --help)\n", sourceOption->get_name().c_str());
    return vellamorn::kExitUsage;
  }

  const vellamorn::CompileResult result = vellamorn::compileSongFile(source);
  if (!result.ok) {
    std::fprintf(stderr, "%s\n", result.error.c_str());
    return 1;
  }
  // Warnings come before any output, so that with --Werror nothing is written.
  if (!noWarnings) {
    for (const std::string& warning : result.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  }
  if (warningsAreErrors && !result.warnings.empty()) return 1;
  if (!cppPath.empty()) {
    std::string error;
    if (!writeWhole(cppPath, vellamorn::tableSource(result.image, result.channelLabels, source), error)) {
      std::fprintf(stderr, "vellamorn-songc: %s\n", error.c_str());
      return 1;
    }
  }
  if (dump) std::fputs(vellamorn::printSong(result.image).c_str(), stdout);
  return 0;
}
