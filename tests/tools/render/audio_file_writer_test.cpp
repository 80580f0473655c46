#include "tools/render/audio_file_writer.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <vector>

#if VELLAMORN_HAVE_SNDFILE
#include <sndfile.h>
#endif

namespace vellamorn {
namespace {

namespace fs = std::filesystem;

class AudioFileWriterTest : public ::testing::Test {
 protected:
  void SetUp() override {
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

  static std::vector<std::int16_t> ramp(int frames) {
    std::vector<std::int16_t> samples(std::size_t(frames) * 2);
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = std::int16_t(i * 37 - 30000);
    return samples;
  }

  struct Decoded {
    std::vector<std::int16_t> samples;
    int rate = 0;
    int channels = 0;
    bool flac = false;
  };

#if VELLAMORN_HAVE_SNDFILE
  static Decoded readBack(const fs::path& path) {
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
    EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
    if (!file) return {};
    Decoded d;
    d.samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
    sf_readf_short(file, d.samples.data(), info.frames);
    sf_close(file);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    d.rate = info.samplerate;
    d.channels = info.channels;
    d.flac = (info.format & SF_FORMAT_TYPEMASK) == SF_FORMAT_FLAC;
    return d;
  }
#else
  // The canonical 44-byte header of a 16-bit PCM WAV file, then the samples.
  static Decoded readBack(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (bytes.size() < 44) {
      ADD_FAILURE() << "no WAV header";
      return {};
    }
    auto u32 = [&bytes](std::size_t at) {
      std::uint32_t v;
      std::memcpy(&v, bytes.data() + at, 4);
      return v;
    };
    auto u16 = [&bytes](std::size_t at) {
      std::uint16_t v;
      std::memcpy(&v, bytes.data() + at, 2);
      return v;
    };
    EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
    EXPECT_EQ(bytes.compare(8, 8, "WAVEfmt "), 0);
    EXPECT_EQ(bytes.compare(36, 4, "data"), 0);
    EXPECT_EQ(u32(4), bytes.size() - 8);
    EXPECT_EQ(u32(40), bytes.size() - 44);
    EXPECT_EQ(u16(20), 1);
    EXPECT_EQ(u16(34), 16);
    Decoded d;
    d.rate = int(u32(24));
    d.channels = u16(22);
    d.samples.resize((bytes.size() - 44) / 2);
    std::memcpy(d.samples.data(), bytes.data() + 44, d.samples.size() * 2);
    return d;
  }
#endif

  fs::path dir;
};

TEST_F(AudioFileWriterTest, WritesLosslessWavAndFlacUnderTheNameAskedFor) {
  const auto samples = ramp(1000);
  std::vector<std::string> names = {"song.wav"};
  if (AudioFileWriter::canWriteFlac()) names.push_back("song.FLAC");
  for (const std::string& name : names) {
    AudioFileWriter writer;
    ASSERT_TRUE(writer.open((dir / name).string())) << writer.error();
    ASSERT_TRUE(writer.write(samples.data(), 600));
    ASSERT_TRUE(writer.write(samples.data() + 1200, 400));
    EXPECT_FALSE(fs::exists(dir / name)) << "the name appears only once the file is complete";
    ASSERT_TRUE(writer.commit()) << writer.error();

    const Decoded d = readBack(dir / name);
    EXPECT_EQ(d.samples, samples);
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.channels, 2);
    EXPECT_EQ(d.flac, AudioFileWriter::isFlacName(name));
  }
  EXPECT_EQ(entries().size(), names.size());
}

TEST_F(AudioFileWriterTest, AnUnfinishedFileLeavesNothingBehind) {
  const auto samples = ramp(100);
  {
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
  EXPECT_EQ(writer.error().rfind(path + ": ", 0), 0u) << writer.error();
  EXPECT_EQ(writer.error().find('\n'), std::string::npos);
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
  EXPECT_EQ(fs::file_size(target), before);
}

TEST_F(AudioFileWriterTest, FlacIsRefusedWhereItCannotBeWritten) {
  if (AudioFileWriter::canWriteFlac()) GTEST_SKIP() << "this build writes FLAC";
  AudioFileWriter writer;
  EXPECT_FALSE(writer.open((dir / "song.flac").string()));
  EXPECT_NE(writer.error().find("WAV"), std::string::npos);
  EXPECT_TRUE(entries().empty());
}

TEST(AudioFileWriterNames, FlacIsChosenByTheEndOfTheName) {
  EXPECT_TRUE(AudioFileWriter::isFlacName("x.flac"));
  EXPECT_TRUE(AudioFileWriter::isFlacName("dir/Song.Flac"));
  EXPECT_FALSE(AudioFileWriter::isFlacName("x.wav"));
  EXPECT_FALSE(AudioFileWriter::isFlacName("flac"));
  EXPECT_FALSE(AudioFileWriter::isFlacName("x.flac.wav"));
}

}  // namespace
}  // namespace vellamorn
