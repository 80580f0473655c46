/*
 * Tests the writer that stores 16-bit stereo frames as a WAV or FLAC file. Each test gets its own
 * empty temporary folder, drives the writer through open, write, and then commit, abandon or its
 * destructor, and checks the result with libsndfile. The tests pin down four things: the asked-for
 * name appears only after commit, an uncommitted writer leaves no file, a failed open reports one
 * line beginning with the path, and an existing file survives an unfinished rewrite.
 */
#include "tools/audio_file_writer.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <vector>

namespace vellamorn {
namespace {

namespace fs = std::filesystem;

class AudioFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The run's random seed and the test's name keep each test in a folder of its own, and
    // remove_all clears anything an earlier run left there.
    dir = fs::temp_directory_path() /
          ("vellamorn-writer-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }

  std::vector<fs::path> entries() const {
    std::vector<fs::path> found;
    for (const auto& e : fs::directory_iterator(dir)) found.push_back(e.path().filename());
    return found;
  }

  // Samples are interleaved, two per frame. i * 37 - 30000 is computed in size_t and narrowed
  // modulo 2^16, so it wraps: i = 1999 gives 43963, which is stored as -21573.
  static std::vector<std::int16_t> ramp(int frames) {
    std::vector<std::int16_t> samples(std::size_t(frames) * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(i * 37 - 30000);
    return samples;
  }

  // EXPECT rather than ASSERT, because ASSERT cannot return a value. A failed open yields an empty
  // vector, so the caller's comparison fails too.
  static std::vector<std::int16_t> readBack(const fs::path& path, SF_INFO& info) {
    info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (!file) return {};
    std::vector<std::int16_t> samples(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_short(file, samples.data(), info.frames);
    sf_close(file);
    return samples;
  }

  fs::path dir;
};

TEST_F(AudioFileWriterTest, WritesLosslessWavAndFlacUnderTheNameAskedFor) {
  const auto samples = ramp(1000);
  for (const char* name : {"song.wav", "song.FLAC"}) {
    AudioFileWriter writer;
    ASSERT_TRUE(writer.open((dir / name).string())) << writer.error();
    // Counts are in frames: 600 frames from the start, then 400 from sample 1200 (frame 600),
    // which together make the ramp's 1000 frames in order.
    ASSERT_TRUE(writer.write(samples.data(), 600));
    ASSERT_TRUE(writer.write(samples.data() + 1200, 400));
    EXPECT_FALSE(fs::exists(dir / name)) << "the name appears only once the file is complete";
    ASSERT_TRUE(writer.commit()) << writer.error();

    SF_INFO info;
    EXPECT_EQ(readBack(dir / name, info), samples);
    EXPECT_EQ(info.samplerate, 44100);
    EXPECT_EQ(info.channels, 2);
    // isFlacName picks the expected container, so the upper-case "song.FLAC" must still come out
    // as FLAC.
    EXPECT_EQ(info.format & SF_FORMAT_TYPEMASK, AudioFileWriter::isFlacName(name) ? SF_FORMAT_FLAC
                                                                                    : SF_FORMAT_WAV);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
  }
  // Exactly the two songs, with no temporary file left beside them.
  EXPECT_EQ(entries().size(), 2u);
}

TEST_F(AudioFileWriterTest, AnUnfinishedFileLeavesNothingBehind) {
  const auto samples = ramp(100);
  {
    // Dropped without commit or abandon: the destructor must remove the partial file.
    AudioFileWriter writer;
    ASSERT_TRUE(writer.open((dir / "a.wav").string()));
    ASSERT_TRUE(writer.write(samples.data(), 100));
  }
  AudioFileWriter writer;
  ASSERT_TRUE(writer.open((dir / "b.wav").string()));
  writer.abandon();
  EXPECT_TRUE(entries().empty());
}

TEST_F(AudioFileWriterTest, AnUnwritablePathFailsWithOneLineNamingTheFile) {
  const std::string path = (dir / "missing" / "out.wav").string();
  AudioFileWriter writer;
  EXPECT_FALSE(writer.open(path));
  // rfind with position 0 matches only at the start, so this is a starts-with check.
  EXPECT_EQ(writer.error().rfind(path + ": ", 0), 0u) << writer.error();
  EXPECT_EQ(writer.error().find('\n'), std::string::npos);
  // A writer whose open failed must not report success on commit.
  EXPECT_FALSE(writer.commit());
  EXPECT_TRUE(entries().empty());
}

TEST_F(AudioFileWriterTest, AnExistingFileIsReplacedOnlyOnCommit) {
  const auto samples = ramp(10);
  const fs::path target = dir / "keep.wav";
  {
    AudioFileWriter writer;
    ASSERT_TRUE(writer.open(target.string()));
    ASSERT_TRUE(writer.write(samples.data(), 10));
    ASSERT_TRUE(writer.commit());
  }
  const auto before = fs::file_size(target);
  {
    AudioFileWriter writer;
    ASSERT_TRUE(writer.open(target.string()));
    ASSERT_TRUE(writer.write(samples.data(), 5));
  }
  // The second writer was dropped uncommitted, so the first file's size is unchanged.
  EXPECT_EQ(fs::file_size(target), before);
}

TEST(AudioFileWriterNames, FlacIsChosenByTheEndOfTheName) {
  EXPECT_TRUE(AudioFileWriter::isFlacName("x.flac"));
  EXPECT_TRUE(AudioFileWriter::isFlacName("dir/Song.Flac"));
  EXPECT_FALSE(AudioFileWriter::isFlacName("x.wav"));
  EXPECT_FALSE(AudioFileWriter::isFlacName("flac"));
  // Only the final extension counts.
  EXPECT_FALSE(AudioFileWriter::isFlacName("x.flac.wav"));
}

}  // namespace
}  // namespace vellamorn
