// The bash completion of the four programs, sourced into a real bash and
// asked as bash asks it when Tab is pressed, with the built programs on the
// PATH: each program's options are exactly those of its --help, and an
// option's value or a program's file completes with what it takes.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/e2e/e2e_support.h"

namespace vellamorn {
namespace {

namespace fs = std::filesystem;
using e2e::quoted;
using e2e::readFile;
using e2e::run;

const fs::path kCompletion =
    fs::path(VELLAMORN_TEST_SONGS).parent_path().parent_path() / "completions" / "vellamorn.bash";
const fs::path kPrograms = fs::path(VELLAMORN_RENDER).parent_path();

using Words = std::set<std::string>;

Words linesOf(const std::string& text) {
  Words words;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) words.insert(line);
  }
  return words;
}

class BashCompletion : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = e2e::scratchDir();
    fs::create_directories(work());
  }
  void TearDown() override { fs::remove_all(dir_); }

  // What Tab offers for the command line `words`, the last word being the
  // one completed, in the folder work().
  Words complete(const std::vector<std::string>& words) {
    std::string array;
    for (const std::string& w : words) {
      array += ' ';
      array += quoted(w);
    }
    const std::string script = "source " + quoted(kCompletion.string()) + "\n" +
                               "COMP_WORDS=(" + array + ")\n" +
                               "COMP_CWORD=" + std::to_string(words.size() - 1) + "\n" +
                               "read -r _ _ function _ < <(complete -p " + quoted(words[0]) + ")\n" +
                               "\"$function\" \"${COMP_WORDS[0]}\" \"${COMP_WORDS[COMP_CWORD]}\" "
                               "\"${COMP_WORDS[COMP_CWORD-1]}\"\n" +
                               "printf '%s\\n' \"${COMPREPLY[@]}\"\n";
    std::ofstream(dir_ / "complete.sh") << script;
    EXPECT_EQ(run("cd " + quoted(work().string()) + " && env PATH=" + quoted(kPrograms.string()) +
                  ":\"$PATH\" SDL_AUDIODRIVER=disk bash ../complete.sh >../offered.txt 2>../errors.txt"),
              0);
    EXPECT_EQ(readFile(dir_ / "errors.txt"), "");
    return linesOf(readFile(dir_ / "offered.txt"));
  }

  // A program's --help.
  std::string help(const std::string& program) {
    EXPECT_EQ(run(quoted((kPrograms / program).string()) + " --help >" + quoted((dir_ / "help.txt").string())), 0);
    return readFile(dir_ / "help.txt");
  }

  // Where the command line is completed: the files a test lays out, and nothing else.
  fs::path work() const { return dir_ / "work"; }

 private:
  fs::path dir_;
};

TEST_F(BashCompletion, EveryProgramOffersExactlyTheOptionsOfItsHelp) {
  for (const std::string program : {"vellamorn", "vellamorn-render", "vellamorn-songc", "vellamorn-play"}) {
    SCOPED_TRACE(program);
    // The help's option lines: "  --format NAME  ...", "  -q,--quiet  ...".
    Words options;
    const std::regex optionLine(R"(^  (-[A-Za-z0-9],)?(--[A-Za-z0-9][-A-Za-z0-9]*))");
    std::istringstream lines(help(program));
    for (std::string line; std::getline(lines, line);) {
      std::smatch m;
      if (!std::regex_search(line, m, optionLine)) continue;
      if (m[1].matched) options.insert(m[1].str().substr(0, 2));
      options.insert(m[2].str());
    }
    EXPECT_GE(options.size(), 2u);
    EXPECT_EQ(complete({program, "-"}), options);
  }
}

TEST_F(BashCompletion, OptionsValuesAndFilesComplete) {
  fs::create_directories(work() / "takes");
  for (const char* file : {"starter.song", "mix.flac", "mix.wav", "notes.txt"}) std::ofstream(work() / file) << "";
  // The formats as the renderer's --help names them.
  std::smatch m;
  const std::string renderHelp = help("vellamorn-render");
  ASSERT_TRUE(std::regex_search(renderHelp, m, std::regex("Formats this build writes: (.*)\\.\n")));
  Words formats;
  for (const std::string& word : linesOf(std::regex_replace(m[1].str(), std::regex("[,/] ?"), "\n"))) {
    formats.insert(word);
  }
  EXPECT_TRUE(formats.count("wav") && formats.count("flac") && formats.count("raw")) << m[1];

  const struct {
    std::vector<std::string> words;
    Words offered;
  } cases[] = {
      {{"vellamorn-render", "--for"}, {"--format"}},
      {{"vellamorn-render", "--format", ""}, formats},
      {{"vellamorn-render", "--format", "fl"}, {"flac"}},
      {{"vellamorn-render", "--format", "=", "fl"}, {"flac"}},
      {{"vellamorn-render", "--song", ""}, {"starter.song", "takes"}},
      {{"vellamorn-render", "--stems", ""}, {"takes"}},
      {{"vellamorn-render", "--gain", ""}, {}},
      {{"vellamorn-render", "--start", "1"}, {}},
      // The output: a file of a format it writes.
      {{"vellamorn-render", "--quiet", ""}, {"mix.flac", "mix.wav", "takes"}},
      {{"vellamorn-render", "mix"}, {"mix.flac", "mix.wav"}},
      {{"vellamorn-songc", "--W"}, {"--Werror"}},
      {{"vellamorn-songc", ""}, {"starter.song", "takes"}},
      {{"vellamorn-songc", "--cpp", ""}, {"starter.song", "mix.flac", "mix.wav", "notes.txt", "takes"}},
      {{"vellamorn-play", "--l"}, {"--list-devices", "--loop"}},
      {{"vellamorn-play", "--watch", ""}, {"starter.song", "takes"}},
      // SDL's disk driver has one device; its name has spaces.
      {{"vellamorn-play", "--device", ""}, {"System\\ audio\\ output\\ device"}},
      {{"vellamorn", "--v"}, {"--version"}},
      {{"vellamorn", ""}, {}},
  };
  for (const auto& c : cases) {
    std::string line;
    for (const std::string& w : c.words) line += w + " ";
    EXPECT_EQ(complete(c.words), c.offered) << line;
  }
}

}  // namespace
}  // namespace vellamorn
