/*
 * Drives StemWriter through open, write, finish and commit in a fresh temporary folder and checks
 * which files it leaves. A successful run leaves one 16-bit stereo WAV per channel that sounded,
 * named from its index and label. A failed open, or a writer dropped before commit, leaves nothing
 * at all.
 */
#include "tools/render/stem_writer.h"

#include "tools/render/output_format.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace vellamorn {
namespace {

namespace fs = std::filesystem;

class StemWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The seed and test name make the folder distinct per test and run, and removing it first
    // clears whatever an interrupted earlier run left.
    dir = fs::temp_directory_path() /
          ("vellamorn-stems-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  static OutputFormat wav() {
    std::string error;
    return *formatNamed("wav", error);
  }

  fs::path dir;
};

TEST_F(StemWriterTest, WritesOneFilePerSoundingChannelIntoANewFolderConvertedAsTheMix) {
  ChannelLabels labels;
  labels[0] = "bass";
  labels[7] = "snare 2";
  // Neither "new" nor "stems" exists yet, so open must create both levels.
  const fs::path stems = dir / "new" / "stems";
  SampleBuffer outputs[kChannelCount];
  for (SampleBuffer& buffer : outputs) buffer.init(2, kBlockFrames);
  outputs[7].data[0][0] = 1.0f;   // 23166 once scaled by 0.707
  outputs[7].data[1][0] = -3.0f;  // clipped
  outputs[3].data[0][5] = 1e-5f;  // 0 in 16 bits: still silent
  {
    StemWriter writer;
    ASSERT_TRUE(writer.open(stems.string(), labels, wav())) << writer.error();
    ASSERT_TRUE(writer.write(outputs));
    ASSERT_TRUE(writer.write(outputs));
    // Nothing takes its name before commit.
    EXPECT_FALSE(fs::exists(stems / "00-bass.wav"));
    ASSERT_TRUE(writer.finish()) << writer.error();
    ASSERT_TRUE(writer.commit()) << writer.error();
    // The label "snare 2" becomes "07-snare-2": the index in two digits, then the label with its
    // space turned into a dash.
    EXPECT_EQ(writer.path(7), (stems / "07-snare-2.wav").string());
    // Every other channel stayed silent: no file for it.
    EXPECT_EQ(writer.writtenCount(), 1);
    EXPECT_EQ(writer.silentCount(), kChannelCount - 1);
  }
  int files = 0;
  for (const auto& entry : fs::directory_iterator(stems)) {
    ++files;
    // 44 header bytes plus two writes of kBlockFrames frames, each frame two channels of two
    // bytes, hence the factor 4.
    EXPECT_EQ(fs::file_size(entry.path()), 44u + 2 * kBlockFrames * 4) << entry.path();
  }
  EXPECT_EQ(files, 1);
  // Channel 13 has no label and stayed silent, so not even a bare-number file may appear for it.
  EXPECT_FALSE(fs::exists(stems / "13.wav"));
  std::ifstream in(stems / "07-snare-2.wav", std::ios::binary);
  in.seekg(44);
  std::int16_t first[2] = {};
  in.read(reinterpret_cast<char*>(first), sizeof first);
  EXPECT_EQ(first[0], 23166);
  // -3.0 is beyond full scale and is clipped to -32767; the negative limit is not -32768.
  EXPECT_EQ(first[1], -32767);
}

TEST_F(StemWriterTest, AFailureLeavesNoFileAndNoFolderBehind) {
  ChannelLabels labels;
  labels[3] = "bells";
  // A plain file gives a target that exists but is no folder, and a path beneath it where no
  // folder can be made.
  std::ofstream(dir / "plain-file") << "x";
  struct Case {
    fs::path target;
    const char* expected;
  };
  const Case cases[] = {
      {dir / "plain-file", "not a folder"},
      {dir / "plain-file" / "stems", "cannot create the folder"},
  };
  for (const Case& c : cases) {
    StemWriter writer;
    EXPECT_FALSE(writer.open(c.target.string(), labels, wav()));
    EXPECT_NE(writer.error().find(c.target.string() + ": " + c.expected), std::string::npos) << writer.error();
  }
  {
    // Abandoned before commit: the temporary files go, and the folder made for them.
    StemWriter writer;
    ASSERT_TRUE(writer.open((dir / "made" / "here").string(), labels, wav()));
  }
  EXPECT_FALSE(fs::exists(dir / "made"));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  EXPECT_EQ(entries, 1);  // the plain file
}

}  // namespace
}  // namespace vellamorn
