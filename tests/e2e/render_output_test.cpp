// The renderer's and the song compiler's outputs, as a user meets them: every
// format the renderer offers reads back as stereo of the song's length at
// 44100 Hz (Ogg Opus at the 48000 Hz it is written at); "-" streams to a pipe and stops when the reader has had enough;
// devices stay devices; what cannot be written is refused before any work;
// excerpts and gain change exactly what they say. A short song of two-row
// positions (about 3 s) keeps each run to a fraction of a second.
#include <gtest/gtest.h>
#include <samplerate.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dsp/fft.h"
#include "engine/synth.h"
#include "song/device_catalog.h"
#include "tests/e2e/e2e_support.h"
#include "tools/measure/loudness_meter.h"
#include "tools/render/output_format.h"
#include "tools/songc/song_compiler.h"
#include "tools/songc/song_syntax.h"

namespace vellamorn {
namespace {

namespace fs = std::filesystem;
using e2e::quoted;
using e2e::readFile;

// A sawtooth note on every position, released halfway: 44 positions of two
// rows (3098 frames each), then the release.
const char* const kToneSong = R"(tempo 427
rows 2
instrument 0 tone
  settings voiceMode poly glideTime 0 glideCurve 0 spare 0
  voice 0 osc
    waveform saw
  voice 8 ampenv
    in 0 <- 0.0
    customShapes 0  attackTime 0.002  decayTime 0.1  sustainGain -6  releaseTime 0.05
  voice 32 mixer
    in 0 <- 8.0
    gain0 -6
  channel 0 voicebus
  channel 29 gain
    in 0 <- 0.0
track 0
  order 1*44 0
  pattern 1
    0 C-4
    1 off C-4
)";

const std::string kSongc = (fs::path(VELLAMORN_RENDER).parent_path() / "vellamorn-songc").string();

// Runs a shell command line through bash (for PIPESTATUS); its exit status.
int run(const std::string& commandLine) { return e2e::run("bash -c " + quoted(commandLine)); }

class RenderOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = e2e::scratchDir();
    song = dir / "tone.song";
    std::ofstream(song) << kToneSong;
  }
  void TearDown() override { fs::remove_all(dir); }

  // The renderer on the tone song with `arguments`; stderr goes to err.txt.
  int render(const std::string& arguments) {
    // The redirection comes first, so that it stays the renderer's when the
    // arguments go on into a pipe.
    return run(quoted(VELLAMORN_RENDER) + " 2>" + quoted((dir / "err.txt").string()) + " --song " +
               quoted(song.string()) + " " + arguments);
  }
  std::string errors() const { return readFile(dir / "err.txt"); }
  long errorLines() const {
    const std::string text = errors();
    return std::count(text.begin(), text.end(), '\n');
  }

  // Which entries the scratch folder holds besides the song and err.txt.
  std::vector<std::string> made() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir)) {
      const std::string name = entry.path().filename().string();
      if (name != "tone.song" && name != "err.txt") names.push_back(name);
    }
    return names;
  }

  struct Audio {
    SF_INFO info = {};
    std::vector<std::int16_t> samples;
  };
  static Audio readAudio(const fs::path& path) {
    Audio a;
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &a.info);
    EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
    if (!file) return a;
    std::int16_t buffer[2 * 4096];
    sf_count_t got = 0;
    while ((got = sf_readf_short(file, buffer, 4096)) > 0) a.samples.insert(a.samples.end(), buffer, buffer + got * 2);
    sf_close(file);
    return a;
  }

  // The tone song rendered in this process: what a full render writes; and
  // the first frame of the block in which each position begins.
  std::vector<std::int16_t> renderInProcess(std::vector<std::int64_t>* positionStarts = nullptr) {
    const CompileResult compiled = compileSongFile(song.string());
    EXPECT_TRUE(compiled.ok) << compiled.error;
    const SongTables tables = compiled.image.song();
    const PatchTables patch = compiled.image.patch();
    Synth synth(tables, patch, builtinDevices());
    synth.startUp();
    std::vector<std::int16_t> samples;
    std::int16_t block[kBlockFrames * 2];
    do {
      synth.renderBlock(block);
      while (positionStarts && std::int64_t(positionStarts->size()) <= synth.sequencer().songPosition) {
        positionStarts->push_back(std::int64_t(samples.size() / 2));
      }
      samples.insert(samples.end(), block, block + kBlockFrames * 2);
    } while (synth.keepPlaying());
    return samples;
  }

  fs::path dir;
  fs::path song;
};

TEST_F(RenderOutput, EveryFormatOnOfferReadsBackAsStereoOfTheSongsLengthAtItsRate) {
  const std::vector<std::int16_t> full = renderInProcess();
  const std::size_t frames = full.size() / 2;
  for (const FormatEntry& entry : writableFormats()) {
    const fs::path out = dir / ("song." + entry.format.name);
    ASSERT_EQ(render("-q " + quoted(out.string())), 0) << entry.format.name << ": " << errors();
    if (entry.format.raw) {
      EXPECT_EQ(readFile(out), std::string(reinterpret_cast<const char*>(full.data()), full.size() * 2));
      continue;
    }
    const Audio a = readAudio(out);
    const int rate = entry.format.name == "opus" ? 48000 : 44100;
    EXPECT_EQ(a.info.samplerate, rate) << entry.format.name;
    EXPECT_EQ(a.info.channels, 2) << entry.format.name;
    const int subtype = a.info.format & SF_FORMAT_SUBMASK;
    if (subtype == SF_FORMAT_PCM_16) {
      EXPECT_TRUE(a.samples == full) << entry.format.name;
    } else {
      // A codec may pad to its frame size (MPEG layer III: 1152 frames); Opus
      // has the song's length in 48000 Hz frames, give or take its pre-skip.
      const auto expected = std::int64_t(std::llround(double(frames) * rate / 44100.0));
      const auto got = std::int64_t(a.samples.size() / 2);
      EXPECT_GE(got, expected - (rate == 44100 ? 0 : 400)) << entry.format.name;
      EXPECT_LE(got, expected + 2048) << entry.format.name;
    }
  }
  // --format wins over the name.
  ASSERT_EQ(render("-q --format flac " + quoted((dir / "song.bin").string())), 0) << errors();
  EXPECT_EQ(readAudio(dir / "song.bin").info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
}

// What a listener gets from a lossy file: the decoded sound, side by side
// with the WAV's.
struct Decoded {
  int rate = 0;
  std::vector<double> mono;
};

Decoded decodeMono(const fs::path& path) {
  Decoded d;
  SF_INFO info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  if (!file) return d;
  d.rate = info.samplerate;
  std::vector<float> buffer(std::size_t(4096) * std::size_t(info.channels));
  sf_count_t got = 0;
  while ((got = sf_readf_float(file, buffer.data(), 4096)) > 0) {
    for (sf_count_t k = 0; k < got; ++k) d.mono.push_back(0.5 * (buffer[2 * k] + buffer[2 * k + 1]));
  }
  sf_close(file);
  return d;
}

// The WAV's sound at another rate, by libsamplerate's best converter.
std::vector<double> resampled(const std::vector<double>& x, int from, int to) {
  std::vector<float> in(x.begin(), x.end());
  std::vector<float> out(std::size_t(double(x.size()) * to / from) + 64);
  SRC_DATA data = {};
  data.data_in = in.data();
  data.input_frames = long(in.size());
  data.data_out = out.data();
  data.output_frames = long(out.size());
  data.src_ratio = double(to) / from;
  EXPECT_EQ(src_simple(&data, SRC_SINC_BEST_QUALITY, 1), 0);
  return {out.begin(), out.begin() + data.output_frames_gen};
}

// The correlation of `b` with `a` where b lags by `lag` frames, over
// `length` frames from `from`.
double correlation(const std::vector<double>& a, const std::vector<double>& b, std::int64_t lag, std::int64_t from,
                   std::int64_t length) {
  double ab = 0, aa = 0, bb = 0;
  for (std::int64_t k = from; k < from + length; ++k) {
    const double x = a[std::size_t(k)];
    const double y = b[std::size_t(k + lag)];
    ab += x * y;
    aa += x * x;
    bb += y * y;
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

double rmsDb(const std::vector<double>& x, std::int64_t from, std::int64_t length) {
  double sum = 0;
  for (std::int64_t k = from; k < from + length; ++k) sum += x[std::size_t(k)] * x[std::size_t(k)];
  return 10.0 * std::log10(sum / double(length));
}

// The spectral centroid in Hz of 2^16 frames from `from`, Hann-windowed.
double centroidHz(const std::vector<double>& x, std::int64_t from, int rate) {
  constexpr int kN = 1 << 16;
  std::vector<double> frame(kN);
  for (int k = 0; k < kN; ++k) {
    frame[std::size_t(k)] = x[std::size_t(from + k)] * (0.5 - 0.5 * std::cos(2.0 * M_PI * k / kN));
  }
  fftReal(frame.data(), kN, 1);
  double weighted = 0, total = 0;
  for (int k = 1; k < kN / 2; ++k) {
    const double magnitude = std::hypot(frame[std::size_t(2 * k)], frame[std::size_t(2 * k + 1)]);
    weighted += magnitude * k * rate / double(kN);
    total += magnitude;
  }
  return weighted / total;
}

TEST_F(RenderOutput, EveryLossyFormatDecodesToTheSoundOfTheWav) {
  ASSERT_EQ(render("-q " + quoted((dir / "song.wav").string())), 0) << errors();
  const Decoded wav = decodeMono(dir / "song.wav");
  int codecs = 0;
  for (const FormatEntry& entry : writableFormats()) {
    if (!entry.format.codec) continue;
    ++codecs;
    const std::string name = entry.format.name;
    const fs::path out = dir / ("song." + name);
    ASSERT_EQ(render("-q " + quoted(out.string())), 0) << name << ": " << errors();
    const Decoded coded = decodeMono(out);
    ASSERT_GT(coded.rate, 0) << name;
    const std::vector<double> reference = coded.rate == wav.rate ? wav.mono : resampled(wav.mono, wav.rate, coded.rate);
    // A codec delays and pads: find its delay (up to 0.1 s) on a quarter
    // second, then compare two seconds from a quarter second in (the song
    // lasts three).
    const std::int64_t from = coded.rate / 4;
    const std::int64_t length = 2 * std::int64_t(coded.rate);
    const std::int64_t maxLag = coded.rate / 10;
    ASSERT_GE(std::int64_t(reference.size()), from + std::max<std::int64_t>(length, 1 << 16)) << name;
    ASSERT_GE(std::int64_t(coded.mono.size()), from + maxLag + std::max<std::int64_t>(length, 1 << 16)) << name;
    std::int64_t lag = 0;
    double best = -1;
    for (std::int64_t l = 0; l <= maxLag; ++l) {
      const double c = correlation(reference, coded.mono, l, from, coded.rate / 4);
      if (c > best) {
        best = c;
        lag = l;
      }
    }
    EXPECT_GT(correlation(reference, coded.mono, lag, from, length), 0.98) << name << " at a delay of " << lag;
    std::vector<double> aligned(coded.mono.begin() + lag, coded.mono.end());
    EXPECT_NEAR(rmsDb(aligned, from, length), rmsDb(reference, from, length), 1.0) << name;
    const double centroid = centroidHz(reference, from, coded.rate);
    EXPECT_NEAR(centroidHz(aligned, from, coded.rate), centroid, 0.1 * centroid) << name;
    if (name == "mp3") {
      // Variable bit rate: music this plain needs far less than the 320
      // kbit/s every frame of noise took.
      const double kbits = 8.0 * double(fs::file_size(out)) / (double(wav.mono.size()) / wav.rate) / 1000.0;
      EXPECT_LT(kbits, 256.0);
    }
  }
  EXPECT_EQ(codecs, 3) << "Ogg Vorbis, Ogg Opus and MPEG layer III";
}

TEST_F(RenderOutput, StandardOutputStreamsWavOrRawFrames) {
  const std::vector<std::int16_t> full = renderInProcess();
  const std::string pcm(reinterpret_cast<const char*>(full.data()), full.size() * 2);
  // Through a pipe the header cannot be rewritten: its length says
  // "unknown" (0x7FFFF000 bytes of data, as sox writes it to a pipe).
  ASSERT_EQ(render("- | cat >" + quoted((dir / "piped.wav").string())), 0) << errors();
  const std::string piped = readFile(dir / "piped.wav");
  ASSERT_EQ(piped.size(), 44 + pcm.size());
  EXPECT_EQ(piped.compare(0, 8, std::string("RIFF\x24\xf0\xff\x7f", 8)), 0);
  EXPECT_EQ(piped.compare(36, 8, std::string("data\x00\xf0\xff\x7f", 8)), 0);
  EXPECT_TRUE(piped.compare(44, std::string::npos, pcm) == 0);
  EXPECT_TRUE(readAudio(dir / "piped.wav").samples == full);
  // Redirected into a file it can: a plain WAV file.
  ASSERT_EQ(render("- >" + quoted((dir / "redirected.wav").string())), 0) << errors();
  const std::string redirected = readFile(dir / "redirected.wav");
  std::uint32_t dataBytes = 0;
  std::memcpy(&dataBytes, redirected.data() + 40, 4);
  EXPECT_EQ(dataBytes, pcm.size());
  EXPECT_TRUE(readAudio(dir / "redirected.wav").samples == full);
  // The summary goes to standard error, away from the audio.
  EXPECT_NE(errors().find("standard output: 3."), std::string::npos) << errors();

  // Formats that stream go through libsndfile too; one that must rewind its
  // header is refused before a byte reaches the pipe.
  ASSERT_EQ(render("--format flac -q - | cat >" + quoted((dir / "piped.flac").string())), 0) << errors();
  EXPECT_TRUE(readAudio(dir / "piped.flac").samples == full);
  // Ogg Opus too, converted to 48000 Hz on the way as into a file.
  ASSERT_EQ(render("--format opus -q - | cat >" + quoted((dir / "piped.opus").string())), 0) << errors();
  ASSERT_EQ(render("-q " + quoted((dir / "file.opus").string())), 0) << errors();
  const Audio pipedOpus = readAudio(dir / "piped.opus");
  EXPECT_EQ(pipedOpus.info.samplerate, 48000);
  EXPECT_EQ(pipedOpus.samples.size(), readAudio(dir / "file.opus").samples.size());
  EXPECT_GT(pipedOpus.samples.size(), full.size());
  EXPECT_EQ(render("--format aiff - | cat >" + quoted((dir / "piped.aiff").string()) + "; exit ${PIPESTATUS[0]}"), 1);
  EXPECT_EQ(errors(),
            "vellamorn-render: standard output: cannot write audio: this file format does not support "
            "pipe write.\n");
  EXPECT_EQ(fs::file_size(dir / "piped.aiff"), 0u);

  for (const char* raw : {"--raw -", "--format raw -"}) {
    ASSERT_EQ(render(std::string(raw) + " -q | cat >" + quoted((dir / "song.raw").string())), 0) << errors();
    EXPECT_TRUE(readFile(dir / "song.raw") == pcm) << raw;
  }
}

TEST_F(RenderOutput, StandardOutputByAnyNameTakesTheAudioAloneAndTheSummaryGoesToStandardError) {
  ASSERT_EQ(render("- | cat >" + quoted((dir / "dash.wav").string())), 0) << errors();
  const std::string dash = readFile(dir / "dash.wav");
  ASSERT_EQ(render(quoted((dir / "file.wav").string())), 0) << errors();
  const std::string file = readFile(dir / "file.wav");
  for (const std::string name : {"/dev/stdout", "/proc/self/fd/1", "/dev/fd/1"}) {
    // Into a pipe: the very bytes "-" streams, and not one more.
    ASSERT_EQ(render(name + " | cat >" + quoted((dir / "piped.wav").string())), 0) << name << ": " << errors();
    EXPECT_TRUE(readFile(dir / "piped.wav") == dash) << name;
    EXPECT_NE(errors().find(name + ": 3."), std::string::npos) << name << ": " << errors();
    // Into a file: the file the name was, and the summary still said.
    ASSERT_EQ(render(name + " >" + quoted((dir / "redirected.wav").string())), 0) << name << ": " << errors();
    EXPECT_TRUE(readFile(dir / "redirected.wav") == file) << name;
    EXPECT_NE(errors().find(name + ": 3."), std::string::npos) << name << ": " << errors();
  }
  // The same file as standard output, by its own name.
  const std::string same = quoted((dir / "same.wav").string());
  ASSERT_EQ(render(same + " >" + same), 0) << errors();
  EXPECT_TRUE(readFile(dir / "same.wav") == file);
  EXPECT_NE(errors().find("same.wav: 3."), std::string::npos) << errors();
}

TEST_F(RenderOutput, AReaderThatStopsEarlyEndsTheRenderAtOnceWithoutAnError) {
  // The whole built-in song takes many seconds; the reader wants 44 bytes.
  const auto started = std::chrono::steady_clock::now();
  const int status = run(quoted(VELLAMORN_RENDER) + " - 2>" + quoted((dir / "err.txt").string()) + " | head -c 44 >" +
                         quoted((dir / "head.wav").string()) + "; exit ${PIPESTATUS[0]}");
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(status, 0);
  EXPECT_EQ(errors(), "");
  const std::string header = readFile(dir / "head.wav");
  ASSERT_EQ(header.size(), 44u);
  EXPECT_EQ(header.compare(0, 4, "RIFF"), 0);
  EXPECT_EQ(header.compare(8, 4, "WAVE"), 0);
  EXPECT_LT(seconds, 20.0) << "rendered on after the reader had gone";
}

TEST_F(RenderOutput, DevicesAreWrittenStraightAndStayDevices) {
  ASSERT_EQ(render("-q /dev/null"), 0) << errors();
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);
  ASSERT_EQ(run("cat " + quoted((dir / "pipe").string()) + " >" + quoted((dir / "from-pipe.wav").string()) + " & " +
                quoted(VELLAMORN_RENDER) + " -q --song " + quoted(song.string()) + " " +
                quoted((dir / "pipe").string()) + "; status=$?; wait; exit $status"),
            0);
  EXPECT_TRUE(fs::is_fifo(dir / "pipe"));
  EXPECT_TRUE(readAudio(dir / "from-pipe.wav").samples == renderInProcess());
}

// The built-in song's start-up takes seconds, with no block boundary where
// the first signal is seen: a second one ends the render at once, and a
// hang-up counts as the first; either way nothing is left behind.
TEST_F(RenderOutput, ASecondSignalOrAHangUpEndsTheRenderAndLeavesNothing) {
  struct Case {
    const char* signals;  // sent half a second apart, after half a second
    int status;
  } cases[] = {{"INT INT", 130}, {"TERM INT", 130}, {"HUP HUP", 130}};
  for (const Case& c : cases) {
    const std::string line = quoted(VELLAMORN_RENDER) + " -q " + quoted((dir / "song.wav").string()) +
                             " 2>/dev/null & p=$!; for s in " + c.signals +
                             "; do sleep 0.5; kill -$s $p; done; wait $p";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(run(line), c.status) << c.signals;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.signals;
    EXPECT_TRUE(made().empty()) << c.signals << ": " << (made().empty() ? "" : made()[0]);
  }
}

TEST_F(RenderOutput, OneSignalEndsARenderStuckOnAReaderThatTakesNothingAndSignalsAtStartUpLeaveNoFolder) {
  // A named pipe whose reader opens it and never reads: the writes wait for ever.
  const fs::path fifo = dir / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string reader = "(exec 3<" + quoted(fifo.string()) + "; sleep 30) & r=$!; ";
  const std::string line = reader + quoted(VELLAMORN_RENDER) + " -q --song " + quoted(song.string()) + " " +
                           quoted(fifo.string()) + " 2>" + quoted((dir / "err.txt").string()) +
                           " & p=$!; sleep 1.5; kill -INT $p; wait $p; s=$?; kill $r; exit $s";
  auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(run(line), 130) << errors();
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_NE(errors().find("interrupted"), std::string::npos) << errors();
  fs::remove(fifo);

  // Two signals while the built-in song's instruments are still being built
  // (most of a second): the stems' new folders go with the files, and the
  // render says why it ended.
  started = std::chrono::steady_clock::now();
  EXPECT_EQ(run(quoted(VELLAMORN_RENDER) + " -q --stems " + quoted((dir / "stems" / "deep").string()) + " " +
                quoted((dir / "song.wav").string()) + " 2>" + quoted((dir / "err.txt").string()) +
                " & p=$!; sleep 0.2; kill -INT $p; sleep 0.05; kill -INT $p; wait $p"),
            130);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(made().empty()) << made()[0];
  EXPECT_EQ(errors(), "vellamorn-render: interrupted; " + (dir / "song.wav").string() + " not written\n");
}

// Refused before the song is compiled or a block rendered: with the built-in
// song, which takes many seconds, an answer within two shows that.
TEST_F(RenderOutput, WhatCannotBeWrittenIsRefusedAtOnceWithOneLine) {
  fs::create_directories(dir / "folder");
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  const std::string d = dir.string();
  const Case cases[] = {
      {quoted(d + "/folder"), 1, d + "/folder: is a directory"},
      {quoted(d + "/folder/"), 1, d + "/folder/: is a directory"},
      {quoted(d + "/missing/song.wav"), 1, d + "/missing/song.wav: cannot write there: No such file or directory"},
      {quoted(d + "/song.xyz"), 2, d + "/song.xyz: unknown audio format 'xyz' (writable: wav/wave, flac"},
      {"--format nope " + quoted(d + "/song.wav"), 2, "--format: unknown audio format 'nope'"},
      {"--raw --format flac " + quoted(d + "/song.wav"), 2, "--raw and --format flac disagree"},
      {"--start 1:75 " + quoted(d + "/song.wav"), 2, "--start: '1:75' is neither"},
      {"--end 46 " + quoted(d + "/song.wav"), 2, "--end: the song has order positions 0-44"},
      {"--start 0:30 --end 0:10 " + quoted(d + "/song.wav"), 2, "--start 0:30 is not before --end 0:10"},
      {"--start 10 --end 3 " + quoted(d + "/song.wav"), 2, "--start 10 is not before --end 3"},
      {"--gain loud " + quoted(d + "/song.wav"), 2, "--gain"},
      {"--no-such-option", 2, "vellamorn-render: "},
      {"--bits 12 " + quoted(d + "/song.wav"), 2, "--bits: '12' is not a sample depth (16, 24 or 32f)"},
      {"--bits 24 " + quoted(d + "/song.mp3"), 2, "--bits 24: MPEG layer III has no sample depth to choose"},
      {"--bits 32f " + quoted(d + "/song.flac"), 2, "--bits 32f: FLAC cannot hold 32-bit float samples"},
      {"--bits 32f --dither " + quoted(d + "/song.wav"), 2, "--dither: 32-bit float samples are not rounded"},
      {"--normalize --gain 3 " + quoted(d + "/song.wav"), 2, "--gain and --normalize both set the level"},
      {"--loudness -90 " + quoted(d + "/song.wav"), 2, "--loudness"},
      {"--stems " + quoted(d + "/folder/song.wav") + " " + quoted(d + "/song.wav"), 1, ""},
  };
  std::ofstream(dir / "folder" / "song.wav") << "a file where the stems' folder should be";
  for (const Case& c : cases) {
    const auto started = std::chrono::steady_clock::now();
    const int status = run(quoted(VELLAMORN_RENDER) + " " + c.arguments + " 2>" + quoted((dir / "err.txt").string()));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    EXPECT_EQ(status, c.status) << c.arguments << ": " << errors();
    EXPECT_NE(errors().find(c.message), std::string::npos) << errors();
    EXPECT_EQ(errorLines(), 1) << errors();
    EXPECT_LT(seconds, 2.0) << c.arguments;
    EXPECT_EQ(made(), std::vector<std::string>{"folder"}) << c.arguments;
  }
}

// Audio on a terminal is noise on the screen: refused, as compressors do.
TEST_F(RenderOutput, AFullDiskFailsEveryFormatWithTheSystemsReasonAndLeavesNothing) {
  // A small file system of our own where the test may mount one (as root),
  // and /dev/full everywhere: every write there fails with ENOSPC.
  const fs::path small = dir / "small";
  fs::create_directories(small);
  const bool mounted = ::geteuid() == 0 && run("mount -t tmpfs -o size=16k tmpfs " + quoted(small.string()) +
                                               " 2>/dev/null") == 0;
  for (const char* format : {"wav", "raw", "flac", "ogg", "opus", "mp3", "aiff", "caf"}) {
    std::vector<std::string> targets = {"/dev/full"};
    if (mounted) targets.push_back((small / (std::string("song.") + format)).string());
    for (const std::string& target : targets) {
      const int status = render("--format " + std::string(format) + " " + quoted(target) + " >" +
                                quoted((dir / "out.txt").string()));
      EXPECT_EQ(status, 1) << format << " to " << target << ": " << errors();
      EXPECT_NE(errors().find("No space left on device"), std::string::npos) << format << ": " << errors();
      EXPECT_EQ(errorLines(), 1) << errors();
      EXPECT_EQ(readFile(dir / "out.txt"), "") << format << ": nothing on standard output";
      if (target != "/dev/full") {
        EXPECT_TRUE(fs::is_empty(small)) << format << ": a partial file was left";
      }
    }
  }
  if (mounted) run("umount " + quoted(small.string()));
}

TEST_F(RenderOutput, AudioIsNotWrittenToATerminal) {
  if (run("command -v script >/dev/null") != 0) GTEST_SKIP() << "no script(1) to give the renderer a terminal";
  for (const char* output : {"-", "/dev/stdout"}) {
    const std::string line = quoted(VELLAMORN_RENDER) + " --song " + quoted(song.string()) + " " + output;
    // script runs it on a pseudo-terminal and passes its exit status on.
    const int status = run("script -qec " + quoted(line) + " /dev/null >" + quoted((dir / "tty.txt").string()));
    EXPECT_EQ(status, 1) << output;
    const std::string shown = readFile(dir / "tty.txt");
    EXPECT_NE(shown.find(std::string("vellamorn-render: ") + (output[0] == '-' ? "standard output" : output) +
                         " is a terminal; it takes no audio"),
              std::string::npos)
        << shown;
    EXPECT_LT(shown.size(), 200u) << "no audio on the terminal";
  }
}

TEST_F(RenderOutput, AnExcerptIsExactlyTheSameFramesOfTheWholeSong) {
  std::vector<std::int64_t> starts;
  const std::vector<std::int16_t> full = renderInProcess(&starts);
  ASSERT_GT(starts.size(), 4u);
  auto frames = [&full](std::int64_t from, std::int64_t to) {
    return std::vector<std::int16_t>(full.begin() + from * 2, full.begin() + to * 2);
  };
  const std::int64_t end = std::int64_t(full.size() / 2);
  struct Case {
    const char* range;
    std::int64_t from;
    std::int64_t to;
  };
  const Case cases[] = {
      {"--start 3 --end 0:01.5", starts[3], 66150},
      {"--start 0.5 --end 1:00.250", 22050, end},  // an end beyond the song stops at its end
      {"--end 1", 0, starts[1]},
      {"--start 2 --end 4", starts[2], starts[4]},
      {"--start 1.000 --end 1.001", 44100, 44144},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(render(std::string(c.range) + " -q " + quoted((dir / "part.wav").string())), 0) << errors();
    const Audio a = readAudio(dir / "part.wav");
    EXPECT_EQ(std::int64_t(a.samples.size() / 2), c.to - c.from) << c.range;
    EXPECT_TRUE(a.samples == frames(c.from, c.to)) << c.range;
  }
  // A start beyond the song's end: nothing to write.
  EXPECT_EQ(render("--start 9.0 " + quoted((dir / "none.wav").string())), 1);
  EXPECT_EQ(render("--start 0:09 " + quoted((dir / "none.wav").string())), 1);
  EXPECT_NE(errors().find("--start 0:09 is beyond the song's end (0:03."), std::string::npos) << errors();
  EXPECT_EQ(errorLines(), 1);
  EXPECT_FALSE(fs::exists(dir / "none.wav"));
}

TEST_F(RenderOutput, GainScalesTheMixAheadOfTheConversionAndZeroChangesNothing) {
  ASSERT_EQ(render("-q " + quoted((dir / "plain.wav").string())), 0) << errors();
  ASSERT_EQ(render("-q --gain 0 " + quoted((dir / "zero.wav").string())), 0) << errors();
  EXPECT_TRUE(readFile(dir / "plain.wav") == readFile(dir / "zero.wav"));

  ASSERT_EQ(render("-q --gain -6.0206 " + quoted((dir / "half.wav").string())), 0) << errors();
  const std::vector<std::int16_t> plain = readAudio(dir / "plain.wav").samples;
  const std::vector<std::int16_t> half = readAudio(dir / "half.wav").samples;
  ASSERT_EQ(half.size(), plain.size());
  int loudest = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // Both are truncated toward zero: they part by at most one step.
    ASSERT_LE(std::abs(plain[i] / 2.0 - half[i]), 1.0) << i;
    loudest = std::max(loudest, std::abs(int(plain[i])));
  }
  EXPECT_GT(loudest, 4000);
}

// Every sample of a file as libsndfile reads it at full scale 1.
std::vector<double> readLevels(const fs::path& path, SF_INFO* info = nullptr) {
  SF_INFO local = {};
  SF_INFO& i = info ? *info : local;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &i);
  EXPECT_NE(file, nullptr) << path << ": " << sf_strerror(nullptr);
  if (!file) return {};
  std::vector<double> levels(std::size_t(i.frames) * std::size_t(i.channels));
  EXPECT_EQ(sf_readf_double(file, levels.data(), i.frames), i.frames);
  sf_close(file);
  return levels;
}

TEST_F(RenderOutput, DeeperSamplesHoldTheSixteenBitSongAndFloatsKeepWhatWouldClip) {
  ASSERT_EQ(render("-q --gain 12 " + quoted((dir / "16.wav").string())), 0) << errors();
  const std::vector<std::int16_t> plain = readAudio(dir / "16.wav").samples;
  struct Case {
    const char* file;
    const char* bits;
    int subtype;
  };
  const Case cases[] = {
      {"24.wav", "24", SF_FORMAT_PCM_24},   {"24.flac", "24", SF_FORMAT_PCM_24},    {"24.aiff", "24", SF_FORMAT_PCM_24},
      {"32f.wav", "32f", SF_FORMAT_FLOAT},  {"32f.caf", "32f", SF_FORMAT_FLOAT},    {"16.flac", "16", SF_FORMAT_PCM_16},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(render("-q --gain 12 --bits " + std::string(c.bits) + " " + quoted((dir / c.file).string())), 0)
        << c.file << ": " << errors();
    SF_INFO info = {};
    const std::vector<double> levels = readLevels(dir / c.file, &info);
    EXPECT_EQ(info.format & SF_FORMAT_SUBMASK, c.subtype) << c.file;
    ASSERT_EQ(levels.size(), plain.size()) << c.file;
    double beyond = 0;
    for (std::size_t i = 0; i < plain.size(); ++i) {
      // libsndfile reads integers at a full scale of 2^(bits-1); the
      // synthesizer's is 2^(bits-1) - 1.
      if (c.subtype == SF_FORMAT_PCM_16) {
        ASSERT_EQ(levels[i] * 32768.0, plain[i]) << c.file << " " << i;
      } else if (c.subtype == SF_FORMAT_PCM_24) {
        // The 16-bit sample truncates the level the 24-bit one rounds (to
        // half a step of its own: 1/512 of a 16-bit one).
        ASSERT_NEAR(levels[i] * 8388608.0 / 8388607.0 * 32767.0, plain[i], 1.0 + 1.0 / 512 + 1e-6) << c.file << " " << i;
      } else if (std::fabs(levels[i]) <= 1.0) {
        // A float is the very level the 16-bit sample truncates.
        ASSERT_EQ(std::trunc(levels[i] * 32767.0), plain[i]) << c.file << " " << i;
      }
      beyond = std::max(beyond, std::fabs(levels[i]));
    }
    // 12 dB up, the tone's peaks pass full scale: clipped in integers, kept in floats.
    if (c.subtype == SF_FORMAT_FLOAT) {
      EXPECT_GT(beyond, 1.05) << c.file;
    } else {
      EXPECT_LE(beyond, 1.0) << c.file;
    }
  }
  // Raw frames at 24 bits: three bytes a sample, little-endian.
  ASSERT_EQ(render("-q --gain 12 --bits 24 --raw " + quoted((dir / "24.raw").string())), 0) << errors();
  const std::string raw = readFile(dir / "24.raw");
  ASSERT_EQ(raw.size(), plain.size() * 3);
  const std::vector<double> wav24 = readLevels(dir / "24.wav");
  for (std::size_t i = 0; i < plain.size(); ++i) {
    const auto* p = reinterpret_cast<const unsigned char*>(raw.data() + 3 * i);
    const std::int32_t v = std::int32_t(std::uint32_t(p[0]) << 8 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 24) >> 8;
    ASSERT_EQ(double(v), wav24[i] * 8388608.0) << i;
  }
}

TEST_F(RenderOutput, DitherIsOptionalTheSameOnEveryRenderAndOneStepAtMost) {
  ASSERT_EQ(render("-q " + quoted((dir / "plain.wav").string())), 0) << errors();
  ASSERT_EQ(render("-q --dither " + quoted((dir / "a.wav").string())), 0) << errors();
  ASSERT_EQ(render("-q --dither " + quoted((dir / "b.wav").string())), 0) << errors();
  EXPECT_TRUE(readFile(dir / "a.wav") == readFile(dir / "b.wav"));
  const std::vector<std::int16_t> plain = readAudio(dir / "plain.wav").samples;
  const std::vector<std::int16_t> dithered = readAudio(dir / "a.wav").samples;
  ASSERT_EQ(dithered.size(), plain.size());
  std::size_t differ = 0;
  for (std::size_t i = 0; i < plain.size(); ++i) {
    // Truncation against rounding with up to one step of dither.
    ASSERT_LE(std::abs(int(dithered[i]) - int(plain[i])), 2) << i;
    differ += dithered[i] != plain[i];
  }
  EXPECT_GT(differ, plain.size() / 4);
}

TEST_F(RenderOutput, TheSummarySaysWhatClippedAndNormalizingBringsThePeakOrLoudnessToItsTarget) {
  // The tone's peaks at 12 dB up pass full scale by about 6 dB.
  ASSERT_EQ(render("--gain 12 " + quoted((dir / "loud.wav").string()) + " >" + quoted((dir / "out.txt").string())), 0)
      << errors();
  const std::string summary = readFile(dir / "out.txt");
  const std::size_t clipped = summary.find(" samples clipped; try --gain ");
  ASSERT_NE(clipped, std::string::npos) << summary;
  int clippedSamples = 0;
  for (const std::int16_t v : readAudio(dir / "loud.wav").samples) clippedSamples += v == 32767 || v == -32767;
  std::string count = summary.substr(summary.rfind(' ', clipped - 1) + 1, clipped - summary.rfind(' ', clipped - 1) - 1);
  std::erase(count, ',');
  EXPECT_EQ(std::stoi(count), clippedSamples) << summary;
  EXPECT_GT(clippedSamples, 1000);
  // The suggested gain keeps every sample in.
  const std::string suggested = summary.substr(clipped + std::strlen(" samples clipped; try --gain "));
  ASSERT_EQ(render("--gain " + suggested.substr(0, suggested.find(' ')) + " " + quoted((dir / "fits.wav").string()) +
                   " >" + quoted((dir / "out.txt").string())),
            0)
      << errors();
  EXPECT_EQ(readFile(dir / "out.txt").find("clipped"), std::string::npos) << readFile(dir / "out.txt");
  // Nothing is said where nothing clipped.
  ASSERT_EQ(render(quoted((dir / "plain.wav").string()) + " >" + quoted((dir / "out.txt").string())), 0);
  EXPECT_EQ(readFile(dir / "out.txt").find("clipped"), std::string::npos);

  // --normalize: the true peak at -1 dBTP; --loudness: the loudness asked for.
  struct Case {
    const char* options;
    double loudness;  // NaN: the peak is the target
  };
  for (const Case& c : {Case{"--normalize", NAN}, Case{"--gain 12 --loudness -20", NAN}, Case{"--loudness -24", -24.0},
                        Case{"--loudness -0.5", NAN}}) {
    const int status = render(std::string(c.options) + " " + quoted((dir / "n.wav").string()) + " >" +
                              quoted((dir / "out.txt").string()));
    if (std::string(c.options).find("--gain") != std::string::npos) {
      EXPECT_EQ(status, 2) << "two ways to set the level";
      EXPECT_NE(errors().find("--gain and --normalize"), std::string::npos) << errors();
      continue;
    }
    ASSERT_EQ(status, 0) << c.options << ": " << errors();
    LoudnessMeter meter(1);
    const std::vector<std::int16_t> samples = readAudio(dir / "n.wav").samples;
    meter.add(0, samples.data(), int(samples.size() / 2));
    if (std::isnan(c.loudness)) {
      // Asked for more than the peak allows, the peak ceiling holds.
      EXPECT_NEAR(meter.truePeakDb(), -1.0, 0.05) << c.options;
      EXPECT_LE(meter.truePeakDb(), -0.99) << c.options;
    } else {
      EXPECT_NEAR(meter.integrated(), c.loudness, 0.05) << c.options;
    }
    EXPECT_NE(readFile(dir / "out.txt").find("; normalized by "), std::string::npos) << readFile(dir / "out.txt");
  }
}

TEST_F(RenderOutput, StemsFollowTheOutputsFormatAndSilentChannelsAreLeftOut) {
  ASSERT_EQ(render("--stems " + quoted((dir / "stems").string()) + " " + quoted((dir / "song.flac").string()) + " >" +
                   quoted((dir / "out.txt").string())),
            0)
      << errors();
  std::vector<std::string> stems;
  for (const auto& entry : fs::directory_iterator(dir / "stems")) stems.push_back(entry.path().filename().string());
  EXPECT_EQ(stems, std::vector<std::string>{"00-tone.flac"});
  EXPECT_TRUE(readAudio(dir / "stems" / "00-tone.flac").samples == readAudio(dir / "song.flac").samples)
      << "the only sounding channel is the mix";
  const std::string summary = readFile(dir / "out.txt");
  // The song has one channel: the thirteen it has not are not silent ones.
  EXPECT_NE(summary.find("; 1 stem written to " + (dir / "stems").string() + "\n"), std::string::npos) << summary;

  // Ogg Opus stems are converted to 48000 Hz as the mix is.
  ASSERT_EQ(render("-q --stems " + quoted((dir / "opus-stems").string()) + " " + quoted((dir / "song.opus").string())),
            0)
      << errors();
  const Audio stem = readAudio(dir / "opus-stems" / "00-tone.opus");
  EXPECT_EQ(stem.info.samplerate, 48000);
  EXPECT_EQ(stem.samples.size(), readAudio(dir / "song.opus").samples.size());
}

// An MP3's ID3 texts are Latin-1. Texts short enough for the ID3v1 tag
// alone (30 bytes) are written there only, and libsndfile reads them back
// as the bytes they are; an ID3v2 tag's it gives as UTF-8. Either reads as
// the same text here.
std::string asUtf8(const std::string& text) {
  std::size_t at = 0;
  while (at < text.size() && utf8Length(text, at) > 0) at += utf8Length(text, at);
  if (at == text.size()) return text;
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | byte >> 6);
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

// A source's title, author and credits lines are the tags of every file
// rendered from it that has room for them: the mix's, the stems', one
// streamed to a pipe. The frames are those of the same song without them.
TEST_F(RenderOutput, ASourcesCreditsAreTheTagsOfTheFilesRenderedFromIt) {
  ASSERT_EQ(render("-q " + quoted((dir / "plain.wav").string())), 0) << errors();
  song = dir / "credited.song";
  std::ofstream(song) << "title \"Tone \\\"test\\\"\"\nauthor \"\xc3\x96lwen \xe2\x80\x94 \xe2\x99\xaa\"\n"
                         "credits \"line one\"\ncredits \"\"\ncredits \"C:\\\\tone\"\n"
                      << kToneSong;
  const std::string title = "Tone \"test\"";
  const std::string artist = "\xc3\x96lwen \xe2\x80\x94 \xe2\x99\xaa";
  const std::string comment = "line one\n\nC:\\tone";
  const auto expectTags = [&](const fs::path& path, bool latin1) {
    SCOPED_TRACE(path.filename().string());
    SF_INFO info = {};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    const auto tag = [file](int kind) {
      const char* text = sf_get_string(file, kind);
      return text ? std::string(text) : std::string("(none)");
    };
    EXPECT_EQ(tag(SF_STR_TITLE), title);
    EXPECT_EQ(latin1 ? asUtf8(tag(SF_STR_ARTIST)) : tag(SF_STR_ARTIST), latin1 ? "\xc3\x96lwen ? ?" : artist);
    EXPECT_EQ(tag(SF_STR_COMMENT), comment);
    sf_close(file);
  };
  for (const char* format : {"wav", "flac", "ogg", "opus", "mp3"}) {
    const fs::path out = dir / ("credited." + std::string(format));
    ASSERT_EQ(render("-q " + quoted(out.string())), 0) << errors();
    expectTags(out, std::string(format) == "mp3");
  }
  EXPECT_TRUE(readAudio(dir / "credited.wav").samples == readAudio(dir / "plain.wav").samples);
  EXPECT_GT(fs::file_size(dir / "credited.wav"), fs::file_size(dir / "plain.wav"));

  ASSERT_EQ(render("-q --stems " + quoted((dir / "stems").string()) + " " + quoted((dir / "mix.flac").string())), 0)
      << errors();
  expectTags(dir / "stems" / "00-tone.flac", false);

  ASSERT_EQ(render("-q - | cat >" + quoted((dir / "piped.wav").string())), 0) << errors();
  expectTags(dir / "piped.wav", false);
  EXPECT_TRUE(readAudio(dir / "piped.wav").samples == readAudio(dir / "plain.wav").samples);
}

TEST_F(RenderOutput, TheSongCompilerWritesDevicesStraightAndRefusesAFolderFirst) {
  const std::string compile = quoted(kSongc) + " " + quoted(song.string()) + " --cpp ";
  ASSERT_EQ(run(compile + "/dev/null"), 0);
  EXPECT_TRUE(fs::is_character_file("/dev/null"));
  ASSERT_EQ(run(compile + "- >" + quoted((dir / "stdout.cpp").string())), 0);
  ASSERT_EQ(run(compile + quoted((dir / "file.cpp").string())), 0);
  EXPECT_EQ(readFile(dir / "stdout.cpp"), readFile(dir / "file.cpp"));
  EXPECT_NE(readFile(dir / "file.cpp").find("Generated by vellamorn-songc"), std::string::npos);

  fs::create_directories(dir / "folder");
  EXPECT_EQ(run(compile + quoted((dir / "folder").string() + "/") + " 2>" + quoted((dir / "err.txt").string())), 1);
  EXPECT_EQ(errors(), "vellamorn-songc: " + (dir / "folder").string() + "/: is a directory\n");
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

}  // namespace
}  // namespace vellamorn
