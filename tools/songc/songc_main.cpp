// vellamorn-songc: compiles a song source into the tables the player plays.
// The build runs it to generate the compiled-in tables from song/vellamorn.song;
// a composer runs it to check a source or to print tables back as source.
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "tools/common/command_line.h"
#include "tools/common/out_of_memory.h"
#include "tools/common/output_target.h"
#include "tools/common/standard_output.h"
#include "tools/songc/device_reference.h"
#include "tools/songc/program_writer.h"
#include "tools/songc/song_compiler.h"
#include "tools/songc/song_printer.h"
#include "tools/songc/table_source_writer.h"

namespace {

// Writes the whole text to an output classified beforehand: a file is
// written beside the target and renamed, so that a failed run never leaves a
// half-written file under the target's name; a device (/dev/null) or
// standard output ("-") is written straight.
bool writeWhole(const vellamorn::OutputTarget& target, const std::string& text, std::string& error) {
  vellamorn::OutputFile out;
  if (!out.open(target) || !out.write(text.data(), text.size()) || !out.commit()) {
    error = out.error();
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  vellamorn::checkStandardOutputAtExit("vellamorn-songc");
  vellamorn::reportOutOfMemory("vellamorn-songc");
  std::string source;
  std::string cppPath;
  bool dump = false;
  bool devices = false;
  std::string exePath;
  std::string exeTarget;
  std::string playerPath;

  CLI::App app{"Compiles a song source of 'Vellamorn' (docs/song-format.md) into song and patch tables.\n"
               "With no option it only checks the source.",
               "vellamorn-songc"};
  auto* sourceOption = app.add_option("source", source, "The song source");
  app.add_flag("--devices", devices, "Print the reference of every device a source can use (Markdown)");
  app.add_option("--cpp", cppPath, "Write the tables as C++ source to this file ('-': standard output)");
  app.add_flag("--dump", dump, "Print the compiled tables back as song source, with the title, author and credits lines");
  auto* exeOption = app.add_option(
      "--exe", exePath,
      "Write a standalone program that plays the song: for Windows when the name ends in .exe, for Linux otherwise");
  app.add_option("--target", exeTarget, "The system --exe makes the program for: linux or windows")->needs(exeOption);
  app.add_option("--player", playerPath, "The player program --exe starts from (default: the installed one)")
      ->needs(exeOption);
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

  // Where the tables go is settled before the source is compiled.
  std::optional<vellamorn::OutputTarget> cppTarget;
  if (!cppPath.empty()) {
    std::string error;
    cppTarget = vellamorn::classifyOutput(cppPath, error);
    if (!cppTarget) {
      std::fprintf(stderr, "vellamorn-songc: %s\n", error.c_str());
      return 1;
    }
  }

  // So is the program --exe writes, and the player it starts from.
  std::optional<vellamorn::OutputTarget> exeTargetFile;
  vellamorn::ProgramSystem exeSystem = vellamorn::ProgramSystem::kLinux;
  std::filesystem::path player = playerPath;
  if (!exePath.empty()) {
    std::string error;
    const auto system = vellamorn::programSystem(exePath, exeTarget, error);
    exeTargetFile = vellamorn::classifyOutput(exePath, error);
    if (system && exeTargetFile && player.empty()) {
      if (const auto found = vellamorn::findPlayerProgram(*system, error)) player = *found;
    }
    if (!system || !exeTargetFile || player.empty()) {
      std::fprintf(stderr, "vellamorn-songc: %s\n", error.c_str());
      return system ? 1 : vellamorn::kExitUsage;
    }
    exeSystem = *system;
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
  if (cppTarget) {
    std::string error;
    if (!writeWhole(*cppTarget, vellamorn::tableSource(result.image, result.channelLabels, source), error)) {
      std::fprintf(stderr, "vellamorn-songc: %s\n", error.c_str());
      return 1;
    }
  }
  if (exeTargetFile) {
    std::string error;
    if (!vellamorn::writeSongProgram(*exeTargetFile, player, exeSystem, result.image, error)) {
      std::fprintf(stderr, "vellamorn-songc: %s\n", error.c_str());
      return 1;
    }
  }
  if (dump) std::fputs(vellamorn::printSong(result.image).c_str(), stdout);
  return 0;
}
