/*
 * Tests classifyOutput, which sorts an output path into standard output, a file replaced on commit
 * or a device written in place, or refuses it with a single-line "<path>: reason" error. It also
 * tests OutputFile, which writes to such a target. Each test starts from a fresh temporary folder
 * holding an empty "folder" and a file.txt reading "old". Counting the folder's entries afterwards
 * shows that neither classifying nor writing leaves anything new behind.
 */
#include "tools/common/output_target.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace vellamorn {
namespace {

namespace fs = std::filesystem;

class OutputTargetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("vellamorn-output-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "folder");
    // The text "old" lets a later check see, from its first character, whether the file has been
    // replaced yet.
    std::ofstream(dir / "file.txt") << "old";
  }
  void TearDown() override { fs::remove_all(dir); }

  int entries() const {
    int n = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
    return n;
  }

  fs::path dir;
};

TEST_F(OutputTargetTest, ClassifiesEveryKindOfPathBeforeAnythingIsWritten) {
#ifndef _WIN32
  // A named pipe and a symlink exist only off Windows; the final entry count allows for both
  // cases.
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  fs::create_symlink(dir / "file.txt", dir / "link.txt");
#endif
  struct Case {
    std::string path;
    std::optional<OutputKind> kind;  // nothing: refused
    std::string message;             // what the refusal says after "<path>: "
  };
  const std::string d = dir.string();
  const Case cases[] = {
      {"-", OutputKind::kStandardOutput, ""},
      {d + "/new.wav", OutputKind::kReplacedFile, ""},
      {d + "/file.txt", OutputKind::kReplacedFile, ""},
      {d + "/folder", std::nullopt, "is a directory"},
      {d + "/folder/", std::nullopt, "is a directory"},
      {d + "/missing/new.wav", std::nullopt, "cannot write there: No such file or directory"},
      {d + "/missing/", std::nullopt, "cannot write there: No such file or directory"},
#ifndef _WIN32
      {d + "/file.txt/new.wav", std::nullopt, "cannot write there: Not a directory"},
      {"/dev/null", OutputKind::kDevice, ""},
      {d + "/pipe", OutputKind::kDevice, ""},
      {d + "/link.txt", OutputKind::kReplacedFile, ""},
#endif
      {"", std::nullopt, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    const std::optional<OutputTarget> target = classifyOutput(c.path, error);
    // A refusal must produce no target. Its message is compared only where the case gives one, as
    // with the empty path, but it must always be a single line.
    if (!c.kind) {
      EXPECT_FALSE(target) << c.path;
      if (!c.message.empty()) {
        EXPECT_EQ(error, c.path + ": " + c.message);
      }
      EXPECT_EQ(error.find('\n'), std::string::npos);
      continue;
    }
    ASSERT_TRUE(target) << c.path << ": " << error;
    EXPECT_EQ(target->kind, *c.kind) << c.path;
    // "-" is shown as "standard output"; every other path is shown as given.
    EXPECT_EQ(target->shownName, c.path == "-" ? "standard output" : c.path);
  }
#ifndef _WIN32
  // A link to a file: the file is written, the link stays a link.
  std::string error;
  // The target path is the link's resolved file, compared against fs::canonical.
  EXPECT_EQ(classifyOutput(d + "/link.txt", error)->path, fs::canonical(dir / "file.txt").string());
#endif
  // Nothing was created: the folder and the file, and the pipe and the link.
  EXPECT_EQ(entries(), fs::exists(dir / "pipe") ? 4 : 2);
}

TEST_F(OutputTargetTest, AFileTakesItsNameOnlyOnCommitAndAnAbandonedOneLeavesNothing) {
  std::string error;
  // Dereferenced unchecked: the first test shows that an existing file classifies as a replaced
  // file.
  const OutputTarget target = *classifyOutput((dir / "file.txt").string(), error);
  {
    OutputFile out;
    ASSERT_TRUE(out.open(target)) << out.error();
    ASSERT_TRUE(out.write("new text", 8));
    // sgetc peeks at the first character without consuming it.
    EXPECT_EQ(std::ifstream(dir / "file.txt").rdbuf()->sgetc(), 'o') << "still the old file";
  }
  // Leaving scope uncommitted removes the temporary copy, so only "folder" and file.txt remain.
  EXPECT_EQ(entries(), 2) << "the temporary file is gone";
  OutputFile out;
  ASSERT_TRUE(out.open(target));
  ASSERT_TRUE(out.write("new text", 8));
  ASSERT_TRUE(out.commit()) << out.error();
  std::string text;
  std::getline(std::ifstream(dir / "file.txt"), text);
  EXPECT_EQ(text, "new text");
  EXPECT_EQ(entries(), 2);
}

#ifndef _WIN32
// Both commit and abandon are tried. /dev/null must stay a character device afterwards, so nothing
// was renamed over it.
TEST_F(OutputTargetTest, ADeviceIsWrittenStraightAndNeverReplaced) {
  std::string error;
  const OutputTarget target = *classifyOutput("/dev/null", error);
  for (bool commit : {true, false}) {
    OutputFile out;
    ASSERT_TRUE(out.open(target)) << out.error();
    ASSERT_TRUE(out.write("x", 1));
    if (commit) {
      ASSERT_TRUE(out.commit()) << out.error();
    } else {
      out.abandon();
    }
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
  }
  EXPECT_EQ(entries(), 2);
}
#endif

}  // namespace
}  // namespace vellamorn
