#include "tools/render/audio_file_writer.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <thread>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#endif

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

// Every lossless format this build writes, by the name's extension, read back
// sample for sample (raw frames as they are).
TEST_F(AudioFileWriterTest, WritesEveryLosslessFormatUnderTheNameAskedFor) {
  const auto samples = ramp(1000);
  std::vector<std::string> names = {"song.wav", "song.raw"};
#if VELLAMORN_HAVE_SNDFILE
  for (const char* name : {"song.FLAC", "song.aiff", "song.aif", "song.caf", "song.au", "song.w64", "song.rf64"}) {
    names.push_back(name);
  }
#endif
  for (const std::string& name : names) {
    AudioFileWriter writer;
    ASSERT_TRUE(writer.open((dir / name).string())) << writer.error();
    ASSERT_TRUE(writer.write(samples.data(), 600));
    ASSERT_TRUE(writer.write(samples.data() + 1200, 400));
    EXPECT_FALSE(fs::exists(dir / name)) << "the name appears only once the file is complete";
    ASSERT_TRUE(writer.commit()) << writer.error();

    if (name == "song.raw") {
      std::ifstream in(dir / name, std::ios::binary);
      std::vector<std::int16_t> frames(samples.size());
      in.read(reinterpret_cast<char*>(frames.data()), std::streamsize(frames.size() * 2));
      EXPECT_EQ(in.gcount(), std::streamsize(frames.size() * 2));
      EXPECT_EQ(fs::file_size(dir / name), samples.size() * 2) << "no header";
      EXPECT_EQ(frames, samples);
      continue;
    }
    const Decoded d = readBack(dir / name);
    EXPECT_EQ(d.samples, samples) << name;
    EXPECT_EQ(d.rate, 44100);
    EXPECT_EQ(d.channels, 2);
  }
  EXPECT_EQ(entries().size(), names.size());
}

#if VELLAMORN_HAVE_SNDFILE
// Ogg Opus is written at 48000 Hz, the frames converted on the way: a tone
// keeps its pitch and level and the file its length in time. Left and right
// differ in level, so a mix-up of the channels shows too.
TEST_F(AudioFileWriterTest, OpusIsWrittenAt48kHzWithEachTonesPitchAndLevelKept) {
  constexpr int kFrames = 2 * 44100;
  constexpr double kHz = 1000.0;
  const double amplitude[2] = {0.5, 0.25};
  std::vector<std::int16_t> samples(std::size_t(kFrames) * 2);
  for (int i = 0; i < kFrames; ++i) {
    const double s = std::sin(2.0 * std::numbers::pi * kHz * i / 44100.0);
    for (int c = 0; c < 2; ++c) samples[std::size_t(i) * 2 + c] = std::int16_t(std::lround(32767.0 * amplitude[c] * s));
  }
  AudioFileWriter writer;
  ASSERT_TRUE(writer.open((dir / "tone.opus").string())) << writer.error();
  // In the renderer's blocks of 256 frames, the last one short.
  for (int at = 0; at < kFrames; at += 256) {
    ASSERT_TRUE(writer.write(samples.data() + std::size_t(at) * 2, std::min(256, kFrames - at)));
  }
  ASSERT_TRUE(writer.commit()) << writer.error();

  SF_INFO info = {};
  SNDFILE* file = sf_open((dir / "tone.opus").c_str(), SFM_READ, &info);
  ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
  std::vector<float> read(std::size_t(info.frames) * 2);
  const sf_count_t frames = sf_readf_float(file, read.data(), info.frames);
  sf_close(file);
  EXPECT_EQ(info.format, SF_FORMAT_OGG | SF_FORMAT_OPUS);
  EXPECT_EQ(info.samplerate, 48000);
  ASSERT_EQ(info.channels, 2);
  // 2 s at 48000 Hz, give or take the codec's padding.
  EXPECT_NEAR(double(frames), 96000.0, 400.0);
  ASSERT_GT(frames, 90000);

  // Away from the ends (the converter's and the codec's ramps): the rising
  // zero crossings of the left channel, placed between samples, give the
  // frequency; the RMS of each channel its level.
  const int from = 4800;
  const int to = int(frames) - 4800;
  double first = -1.0;
  double last = -1.0;
  int periods = -1;
  for (int i = from; i + 1 < to; ++i) {
    const float a = read[std::size_t(i) * 2];
    const float b = read[std::size_t(i + 1) * 2];
    if (a < 0.0f && b >= 0.0f) {
      last = i + a / (a - b);
      if (first < 0.0) first = last;
      ++periods;
    }
  }
  ASSERT_GT(periods, 1000);
  const double hz = periods * 48000.0 / (last - first);
  EXPECT_NEAR(hz, kHz, 1.0);
  for (int c = 0; c < 2; ++c) {
    double sum = 0.0;
    for (int i = from; i < to; ++i) sum += double(read[std::size_t(i) * 2 + c]) * read[std::size_t(i) * 2 + c];
    const double rms = std::sqrt(sum / (to - from));
    const double expected = amplitude[c] / std::sqrt(2.0);
    EXPECT_NEAR(20.0 * std::log10(rms / expected), 0.0, 0.5) << "channel " << c;
  }
}
#endif

// The tags of the tests below: a title of an odd length with its zero byte
// (14 bytes of UTF-8), so that its INFO subchunk takes a pad byte, an
// artist of an even one, and a comment of several lines.
const AudioTags kTags{"\xc3\x96lwen \xe2\x80\x94 \xe2\x99\xaa", "Tobrisk/Quennel",
                      "At Harrowfest 2010\n\n\nSynth: Mardoc/Quennel"};

// Our own WAV writer's tags, read chunk by chunk as the RIFF layout has
// them: every chunk's size where it says, the INFO texts with their zero
// bytes and pads, the RIFF size the file's, the frames as they were given.
TEST_F(AudioFileWriterTest, AWavFileKeepsItsTagsInAnInfoChunkBeforeTheData) {
  const auto samples = ramp(1000);
  AudioFileWriter writer;
  ASSERT_TRUE(writer.open((dir / "tagged.wav").string(), kTags)) << writer.error();
  ASSERT_TRUE(writer.write(samples.data(), 1000));
  ASSERT_TRUE(writer.commit()) << writer.error();
  std::ifstream in(dir / "tagged.wav", std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const auto u32 = [&bytes](std::size_t at) {
    std::uint32_t v = 0;
    if (at + 4 <= bytes.size()) std::memcpy(&v, bytes.data() + at, 4);
    return v;
  };
  ASSERT_GE(bytes.size(), 12u);
  EXPECT_EQ(bytes.compare(0, 4, "RIFF"), 0);
  EXPECT_EQ(u32(4), bytes.size() - 8);
  EXPECT_EQ(bytes.compare(8, 4, "WAVE"), 0);
  std::vector<std::string> chunks;
  std::vector<std::pair<std::string, std::string>> info;
  std::string data;
  for (std::size_t at = 12; at + 8 <= bytes.size();) {
    const std::string id = bytes.substr(at, 4);
    const std::uint32_t size = u32(at + 4);
    ASSERT_LE(at + 8 + size, bytes.size()) << id;
    chunks.push_back(id);
    if (id == "LIST") {
      EXPECT_EQ(bytes.compare(at + 8, 4, "INFO"), 0);
      for (std::size_t sub = at + 12; sub < at + 8 + size;) {
        const std::uint32_t length = u32(sub + 4);
        ASSERT_GE(length, 1u);
        EXPECT_EQ(bytes[sub + 8 + length - 1], '\0') << "a text ends in a zero byte";
        info.emplace_back(bytes.substr(sub, 4), bytes.substr(sub + 8, length - 1));
        sub += 8 + length + length % 2;
        ASSERT_LE(sub, at + 8 + size);
      }
    }
    if (id == "data") data = bytes.substr(at + 8, size);
    at += 8 + size + size % 2;
  }
  EXPECT_EQ(chunks, (std::vector<std::string>{"fmt ", "LIST", "data"}));
  EXPECT_EQ(info, (std::vector<std::pair<std::string, std::string>>{
                      {"INAM", kTags.title}, {"IART", kTags.artist}, {"ICMT", kTags.comment}}));
  ASSERT_EQ(data.size(), samples.size() * 2);
  EXPECT_EQ(std::memcmp(data.data(), samples.data(), data.size()), 0);

  // Without tags, or with only empty ones, the file is as it always was:
  // the 44-byte header.
  for (const AudioTags& none : {AudioTags(), AudioTags{"", "", ""}}) {
    AudioFileWriter plain;
    ASSERT_TRUE(plain.open((dir / "plain.wav").string(), none)) << plain.error();
    ASSERT_TRUE(plain.write(samples.data(), 1000));
    ASSERT_TRUE(plain.commit()) << plain.error();
    EXPECT_EQ(fs::file_size(dir / "plain.wav"), 44 + samples.size() * 2);
  }
  // Raw frames have no room for them.
  AudioFileWriter raw;
  ASSERT_TRUE(raw.open((dir / "song.raw").string(), kTags)) << raw.error();
  ASSERT_TRUE(raw.write(samples.data(), 1000));
  ASSERT_TRUE(raw.commit()) << raw.error();
  EXPECT_EQ(fs::file_size(dir / "song.raw"), samples.size() * 2);
}

#if VELLAMORN_HAVE_SNDFILE
// What libsndfile reads back from each format: the tags where the format
// keeps them (MPEG layer III in Latin-1, what it lacks as '?'), none where it
// does not, and the frames of the lossless ones unchanged by them.
TEST_F(AudioFileWriterTest, EveryFormatThatKeepsTagsReadsThemBack) {
  const auto samples = ramp(4800);
  const struct {
    const char* name;
    bool kept;
    bool lossless;
  } cases[] = {
      {"song.wav", true, true},   {"song.flac", true, true}, {"song.ogg", true, false}, {"song.opus", true, false},
      {"song.mp3", true, false},  {"song.aiff", true, true}, {"song.caf", true, true},  {"song.rf64", true, true},
      {"song.au", false, true},   {"song.w64", false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / c.name;
    {
      AudioFileWriter writer;
      ASSERT_TRUE(writer.open(path.string(), kTags)) << writer.error();
      ASSERT_TRUE(writer.write(samples.data(), 4800));
      ASSERT_TRUE(writer.commit()) << writer.error();
    }
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.string().c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto tag = [file](int kind) {
      const char* text = sf_get_string(file, kind);
      return text ? std::string(text) : std::string("(none)");
    };
    const bool latin1 = std::string(c.name) == "song.mp3";
    if (c.kept) {
      EXPECT_EQ(tag(SF_STR_TITLE), latin1 ? "\xc3\x96lwen ? ?" : kTags.title);
      EXPECT_EQ(tag(SF_STR_ARTIST), kTags.artist);
      EXPECT_EQ(tag(SF_STR_COMMENT), kTags.comment);
    } else {
      EXPECT_EQ(tag(SF_STR_TITLE), "(none)");
      EXPECT_EQ(tag(SF_STR_ARTIST), "(none)");
      EXPECT_EQ(tag(SF_STR_COMMENT), "(none)");
    }
    sf_close(file);
    if (c.lossless) {
      EXPECT_EQ(readBack(path).samples, samples);
    }
  }
}
#endif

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

TEST_F(AudioFileWriterTest, FormatsWithoutLibsndfileAreRefusedBeforeAnyFileIsMade) {
#if VELLAMORN_HAVE_SNDFILE
  GTEST_SKIP() << "this build writes every format libsndfile does";
#endif
  AudioFileWriter writer;
  EXPECT_FALSE(writer.open((dir / "song.flac").string()));
  EXPECT_NE(writer.error().find("WAV and raw only"), std::string::npos) << writer.error();
  EXPECT_TRUE(entries().empty());
}

#ifndef _WIN32
// A pipe cannot be rewound: the WAV header goes out first with its length
// "unknown", as readers of streamed WAV expect, and the frames follow. A
// reader that closes its end early ends the writing as "reader gone".
TEST_F(AudioFileWriterTest, APipeGetsAStreamedHeaderAndAReaderThatLeavesIsNoted) {
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto samples = ramp(4096);
  std::string received;
  std::thread reader([&fifo, &received] {
    std::ifstream in(fifo, std::ios::binary);
    received.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  });
  {
    AudioFileWriter writer;
    ASSERT_TRUE(writer.open(fifo.string())) << writer.error();
    ASSERT_TRUE(writer.write(samples.data(), 4096));
    ASSERT_TRUE(writer.commit()) << writer.error();
  }
  reader.join();
  EXPECT_TRUE(fs::is_fifo(fifo)) << "a FIFO is written, never replaced";
  ASSERT_EQ(received.size(), 44u + samples.size() * 2);
  EXPECT_EQ(received.compare(0, 4, "RIFF"), 0);
  // 0x7FFFF000 bytes of data: "unknown", as sox writes it to a pipe.
  EXPECT_EQ(received.compare(4, 4, std::string("\x24\xf0\xff\x7f", 4)), 0);
  EXPECT_EQ(received.compare(36, 8, std::string("data\x00\xf0\xff\x7f", 8)), 0);
  EXPECT_EQ(std::memcmp(received.data() + 44, samples.data(), samples.size() * 2), 0);

  // Now a reader that takes the header and goes.
  const auto oldHandler = std::signal(SIGPIPE, SIG_IGN);
  std::thread quitter([&fifo] {
    std::ifstream in(fifo, std::ios::binary);
    char header[44];
    in.read(header, sizeof header);
  });
  AudioFileWriter writer;
  ASSERT_TRUE(writer.open(fifo.string())) << writer.error();
  bool failed = false;
  for (int i = 0; i < 1000 && !failed; ++i) failed = !writer.write(samples.data(), 4096);
  quitter.join();
  std::signal(SIGPIPE, oldHandler);
  EXPECT_TRUE(failed);
  EXPECT_TRUE(writer.readerGone()) << writer.error();
  EXPECT_TRUE(fs::is_fifo(fifo));
}

TEST_F(AudioFileWriterTest, ACharacterDeviceIsWrittenStraightAndStaysADevice) {
  const auto samples = ramp(100);
  AudioFileWriter writer;
  ASSERT_TRUE(writer.open("/dev/null")) << writer.error();
  ASSERT_TRUE(writer.write(samples.data(), 100));
  ASSERT_TRUE(writer.commit()) << writer.error();
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
}
#endif

}  // namespace
}  // namespace vellamorn
