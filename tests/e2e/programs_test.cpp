// The real programs, run as a user runs them: the renderer writes the song to
// a file; the player streams it through SDL's disk driver (paced in real time,
// so this takes as long as the song), and what it streamed must be the very
// samples the renderer wrote.
#include <sys/wait.h>
#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <string>
#include <thread>
#include <vector>

#include "engine/synth.h"
#include "host/console.h"
#include "song/device_catalog.h"
#include "tests/e2e/e2e_support.h"
#include "tools/songc/channel_labels.h"
#include "tools/songc/song_compiler.h"

extern char** environ;

namespace vellamorn {
namespace {

using e2e::quoted;
using e2e::readFile;
using e2e::run;
using e2e::scratchDir;

namespace fs = std::filesystem;
using namespace std::chrono_literals;

using e2e::kBytesPerSecond;

// Starts the player on SDL's disk driver, writing the stream to `raw`.
pid_t startPlayer(const fs::path& dir) {
  // The leading exec makes the shell become env, and env in turn runs the player in place, so the
  // pid that posix_spawn returns belongs to the player itself; kill() in the Ctrl-C tests
  // therefore signals the player, not a shell. Unlike the startup tests there is no timeout, so
  // the caller must reap the child with waitFor.
  const std::string line = "exec env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=" +
                           quoted((dir / "stream.raw").string()) + " " + quoted(VELLAMORN_PLAYER) +
                           " >" + quoted((dir / "stdout.txt").string()) + " 2>" +
                           quoted((dir / "stderr.txt").string());
  const char* argv[] = {"/bin/sh", "-c", line.c_str(), nullptr};
  pid_t pid = 0;
  // posix_spawn is used rather than std::system so that the test gets the child's pid and can
  // signal it while it plays. The test's own environ is passed so that env and the player see the
  // same PATH and variables as the test.
  EXPECT_EQ(posix_spawn(&pid, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  return pid;
}

// Blocks until the child ends and returns its exit code, or 128 plus the signal number when a
// signal killed it, as a shell reports it. For example, an uncaught SIGINT (2) gives 130.
int waitFor(pid_t pid) {
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}

// Returns the file's samples interleaved left, right, so there are two per frame. The file must be
// 44.1 kHz, stereo, 16-bit PCM WAV. If the file cannot be opened, a failure is recorded and an
// empty vector is returned, which callers then compare against.
std::vector<std::int16_t> readWav(const fs::path& path) {
  SF_INFO info = {};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(file, nullptr) << sf_strerror(nullptr);
  if (!file) return {};
  EXPECT_EQ(info.samplerate, 44100);
  EXPECT_EQ(info.channels, 2);
  EXPECT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  // There are two samples per frame because the file is stereo.
  std::vector<std::int16_t> samples(std::size_t(info.frames) * 2);
  EXPECT_EQ(sf_readf_short(file, samples.data(), info.frames), info.frames);
  sf_close(file);
  return samples;
}

TEST(Renderer, WritesExactlyTheBlocksOfTheBlockRenderer) {
  const fs::path dir = scratchDir();
  const fs::path wav = dir / "song.wav";
  ASSERT_EQ(run(quoted(VELLAMORN_RENDER) + " --quiet " + quoted(wav.string())), 0);
  const std::vector<std::int16_t> file = readWav(wav);

  // The same song, patch and devices the renderer is built from. The do-while renders at least one
  // block and also keeps the block on which keepPlaying() turns false, so the expected stream is a
  // whole number of blocks.
  Synth synth(compiledSong(), compiledPatch(), builtinDevices());
  synth.startUp();
  std::vector<std::int16_t> expected;
  std::int16_t block[kBlockFrames * 2];
  do {
    synth.renderBlock(block);
    expected.insert(expected.end(), block, block + kBlockFrames * 2);
  } while (synth.keepPlaying());

  // Comparing sizes first, as an ASSERT, reports both lengths when they differ and stops before
  // the element-wise comparison.
  ASSERT_EQ(file.size(), expected.size());
  EXPECT_TRUE(file == expected);
  // The song runs until position 44 begins and every channel is silent.
  EXPECT_GT(file.size() / 2, std::size_t(44 * 128 * 1549));
  fs::remove_all(dir);
}

TEST(Renderer, AnUnwritableOutputFailsWithOneLineAndLeavesNoFile) {
  const fs::path dir = scratchDir();
  const fs::path target = dir / "no-such-dir" / "song.wav";
  const int status = run(quoted(VELLAMORN_RENDER) + " " + quoted(target.string()) + " 2>" +
                         quoted((dir / "stderr.txt").string()));
  EXPECT_NE(status, 0);
  const std::string error = readFile(dir / "stderr.txt");
  EXPECT_NE(error.find(target.string()), std::string::npos) << error;
  EXPECT_EQ(std::count(error.begin(), error.end(), '\n'), 1) << error;
  // The renderer must not create the missing folder to make the path writable.
  EXPECT_FALSE(fs::exists(dir / "no-such-dir"));
  fs::remove_all(dir);
}

// A song of one-row patterns: 45 rows, about 1.6 s.
const char* const kShortSong = R"(tempo 427
rows 1
instrument 0 test
  voice 32 mixer
  channel 0 voicebus
  channel 29 gain
    in 0 <- 0.0
track 0
  order 1*44 0
  pattern 1
    0 C-4
)";

TEST(Renderer, RendersASongSourceThroughTheSongCompiler) {
  const fs::path dir = scratchDir();
  const fs::path source = dir / "short.song";
  std::ofstream(source) << kShortSong;
  const fs::path wav = dir / "short.wav";
  ASSERT_EQ(run(quoted(VELLAMORN_RENDER) + " --quiet --song " + quoted(source.string()) + " " + quoted(wav.string())),
            0);
  const std::vector<std::int16_t> file = readWav(wav);

  // The source is compiled again in process so that the file can be compared with blocks rendered
  // from the very same tables.
  const CompileResult compiled = compileSongFile(source.string());
  ASSERT_TRUE(compiled.ok) << compiled.error;
  const SongTables song = compiled.image.song();
  const PatchTables patch = compiled.image.patch();
  Synth synth(song, patch, builtinDevices());
  synth.startUp();
  std::vector<std::int16_t> expected;
  std::int16_t block[kBlockFrames * 2];
  do {
    synth.renderBlock(block);
    expected.insert(expected.end(), block, block + kBlockFrames * 2);
  } while (synth.keepPlaying());
  EXPECT_TRUE(file == expected);
  // Positions 0-43 last 44 rows of 1549.18 samples.
  EXPECT_GT(file.size() / 2, std::size_t(44 * 1549));
  EXPECT_LT(file.size() / 2, std::size_t(46 * 1549));
  fs::remove_all(dir);
}

// The number after `label` on the report's line that holds it; NaN if none.
double reportFigure(const std::string& report, const std::string& label) {
  // Only the first occurrence of the label is read.
  const std::size_t at = report.find(label);
  if (at == std::string::npos) return std::nan("");
  // strtod skips the spaces after the label, so "  integrated   -14.2 LUFS" yields -14.2. Text
  // after the label that is not a number yields 0, not NaN.
  return std::strtod(report.c_str() + at + label.size(), nullptr);
}

TEST(Renderer, TheStarterSongPlaysItsFourPositionsUnclippedAndEndsSoonAfter) {
  const fs::path dir = scratchDir();
  // The starter song sits in examples/, two folders above the test songs.
  const fs::path source = fs::path(VELLAMORN_TEST_SONGS).parent_path().parent_path() / "examples" / "starter.song";
  const fs::path wav = dir / "starter.wav";
  ASSERT_EQ(run(quoted(VELLAMORN_RENDER) + " --song " + quoted(source.string()) + " --stems " +
                quoted((dir / "stems").string()) + " --report " + quoted(wav.string()) + " >" +
                quoted((dir / "report.txt").string())),
            0);
  const std::vector<std::int16_t> file = readWav(wav);
  const CompileResult compiled = compileSongFile(source.string());
  ASSERT_TRUE(compiled.ok) << compiled.error;
  const SongImage& song = compiled.image;
  EXPECT_EQ(song.orderPositions, 4);

  // Its positions, then the tails of the last notes: at most two seconds.
  const double positionsFrames =
      double(song.orderPositions) * song.rowsPerPattern * double(samplesPerRowAt(song.songTempo));
  const double frames = double(file.size() / 2);
  EXPECT_GT(frames, positionsFrames - 0.5 * 44100) << frames / 44100 << " s";
  EXPECT_LT(frames, positionsFrames + 2.0 * 44100) << frames / 44100 << " s";
  // Every sample below full scale, and the last block fades out.
  EXPECT_TRUE(std::none_of(file.begin(), file.end(), [](std::int16_t v) { return v >= 32767 || v <= -32767; }));
  // The last 2 × kBlockFrames samples are the final block's left and right pairs.
  for (std::size_t i = file.size() - 2 * kBlockFrames; i < file.size(); ++i) ASSERT_LT(std::abs(file[i]), 64) << i;

  // Every channel with an instrument is heard.
  for (int c = 0; c < kChannelCount; ++c) {
    // Channels with an empty label have no instrument and are skipped. The others must each have a
    // stem with a peak above 1000.
    if (compiled.channelLabels[c].empty()) continue;
    const std::vector<std::int16_t> stem =
        readWav(dir / "stems" / (channelFileName(c, compiled.channelLabels[c]) + ".wav"));
    const auto peak = std::max_element(stem.begin(), stem.end(),
                                       [](std::int16_t a, std::int16_t b) { return std::abs(a) < std::abs(b); });
    // An empty stem, from a failed readWav, would make max_element return end(), and dereferencing
    // that is undefined. This guard stops the test first.
    ASSERT_NE(peak, stem.end());
    EXPECT_GT(std::abs(*peak), 1000) << compiled.channelLabels[c];
  }

  // One report row per position and one for the tail; a comfortable level.
  const std::string report = readFile(dir / "report.txt");
  // Position 3 starting at 0:24.0 means 8 s per position, so after four positions the tail row
  // starts at 0:32.0.
  for (const char* row : {"\n    0  0:00.0 ", "\n    3  0:24.0 ", "\n tail  0:32.0 "}) {
    EXPECT_NE(report.find(row), std::string::npos) << row << "\n" << report;
  }
  EXPECT_EQ(report.find("\n    4 "), std::string::npos) << report;
  EXPECT_NE(report.find("  clipped samples    0 of"), std::string::npos) << report;
  const double lufs = reportFigure(report, "  integrated ");
  const double truePeak = reportFigure(report, "  true peak ");
  // A report without an integrated loudness figure gives NaN, and then the loudness and true-peak
  // limits are not checked.
  if (!std::isnan(lufs)) {
    EXPECT_GT(lufs, -17.0) << report;
    EXPECT_LT(lufs, -11.0) << report;
    EXPECT_LT(truePeak, -1.0) << report;
  }
  fs::remove_all(dir);
}

TEST(Renderer, ASongSourceWithAMistakeFailsWithOneLineAndLeavesNoFile) {
  const fs::path dir = scratchDir();
  const fs::path source = dir / "bad.song";
  std::string text = kShortSong;
  text.replace(text.find("channel 29 gain"), 15, "channel 29 gian");
  std::ofstream(source) << text;
  const fs::path wav = dir / "bad.wav";
  const int status = run(quoted(VELLAMORN_RENDER) + " --song " + quoted(source.string()) + " " +
                         quoted(wav.string()) + " 2>" + quoted((dir / "stderr.txt").string()));
  EXPECT_NE(status, 0);
  const std::string error = readFile(dir / "stderr.txt");
  EXPECT_EQ(error, source.string() + ":6: unknown device 'gian'; did you mean 'gain'?\n");
  EXPECT_FALSE(fs::exists(wav));
  // No .wav of any name may be left behind, not only the requested one.
  for (const auto& entry : fs::directory_iterator(dir)) {
    EXPECT_NE(entry.path().extension(), ".wav") << entry.path();
  }
  fs::remove_all(dir);
}

TEST(Renderer, WritesStemsAndAReportWithoutChangingTheMix) {
  const fs::path dir = scratchDir();
  // A plain render serves as the reference for the mix written alongside stems and a report.
  ASSERT_EQ(run(quoted(VELLAMORN_RENDER) + " --quiet " + quoted((dir / "plain.wav").string())), 0);
  const fs::path stems = dir / "stems";
  ASSERT_EQ(run(quoted(VELLAMORN_RENDER) + " --stems " + quoted(stems.string()) + " --report " +
                quoted((dir / "song.wav").string()) + " >" + quoted((dir / "report.txt").string())),
            0);
  // The mix is byte for byte what a plain render writes.
  EXPECT_TRUE(readFile(dir / "plain.wav") == readFile(dir / "song.wav"));
  const std::size_t samples = readWav(dir / "song.wav").size();

  // One stem per channel, named after its label, as long as the mix.
  const ChannelLabels& labels = compiledChannelLabels();
  int files = 0;
  for (const auto& entry : fs::directory_iterator(stems)) {
    ++files;
    EXPECT_EQ(entry.path().extension(), ".wav");
  }
  // Every channel gets a stem, even one with no instrument, which contrasts with the starter test,
  // which skips unlabelled channels.
  EXPECT_EQ(files, kChannelCount);
  bool anySound = false;
  for (int c = 0; c < kChannelCount; ++c) {
    const std::vector<std::int16_t> stem = readWav(stems / (channelFileName(c, labels[c]) + ".wav"));
    EXPECT_EQ(stem.size(), samples) << c;
    // Silent channels are allowed, but at least one stem must hold a non-zero sample.
    anySound = anySound || std::any_of(stem.begin(), stem.end(), [](std::int16_t v) { return v != 0; });
  }
  EXPECT_TRUE(anySound);

  const std::string report = readFile(dir / "report.txt");
  // A "\n   44  " row and a length of "3:" minutes follow from the song's roughly 197.8 s running
  // through position 44.
  for (const char* line : {"Mix by order position", "\n    0  0:00.0 ", "\n   44  ", "Channel levels by order position",
                           "\n song ", "  integrated         ", " LUFS\n", "  true peak          ",
                           "  clipped samples    ", "  length             3:", "song.wav: "}) {
    EXPECT_NE(report.find(line), std::string::npos) << line << "\n" << report;
  }
  EXPECT_NE(report.find(labels[0].substr(0, 4)), std::string::npos);
  fs::remove_all(dir);
}

TEST(Renderer, StemsThatCannotBeWrittenFailWithOneLineAndLeaveNoFile) {
  const fs::path dir = scratchDir();
  // A regular file sits where the stems folder should go.
  std::ofstream(dir / "taken") << "a file, not a folder";
  const int status = run(quoted(VELLAMORN_RENDER) + " --stems " + quoted((dir / "taken").string()) + " " +
                         quoted((dir / "song.wav").string()) + " 2>" + quoted((dir / "stderr.txt").string()));
  EXPECT_NE(status, 0);
  const std::string error = readFile(dir / "stderr.txt");
  EXPECT_EQ(error, "vellamorn-render: " + (dir / "taken").string() + ": not a folder\n");
  EXPECT_FALSE(fs::exists(dir / "song.wav"));
  int entries = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir)) ++entries;
  // Nothing else may exist: no song.wav and no partly written stems.
  EXPECT_EQ(entries, 2);  // "taken" and stderr.txt
  fs::remove_all(dir);
}

TEST(Player, StreamsTheSameSamplesAsTheRendererAndExitsAfterTheDrain) {
  const fs::path dir = scratchDir();
  ASSERT_EQ(run(quoted(VELLAMORN_RENDER) + " --quiet " + quoted((dir / "song.wav").string())), 0);
  const std::vector<std::int16_t> rendered = readWav(dir / "song.wav");
  // Each 16-bit sample is two bytes of raw stream.
  const std::size_t renBytes = rendered.size() * 2;

  const auto started = std::chrono::steady_clock::now();
  const int status = waitFor(startPlayer(dir));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(status, 0) << readFile(dir / "stderr.txt");
  EXPECT_EQ(readFile(dir / "stdout.txt"), kCreditsText);
  // The song's length plus the drain, as a listener waits for it.
  const double songSeconds = double(renBytes) / kBytesPerSecond;
  // SDL's disk driver keeps time with plain sleeps between writes, so on a
  // busy machine it runs a few percent slower than the clock.
  EXPECT_GT(seconds, songSeconds);
  // The upper limit is the song plus the 5.744 s drain, with 15% slack for the disk driver's slow
  // pacing and 5 s for start-up. For a 200 s song that is (205.744 × 1.15) + 5, about 241.6 s.
  EXPECT_LT(seconds, (songSeconds + 5.744) * 1.15 + 5.0);

  e2e::expectStreamOf(readFile(dir / "stream.raw"), rendered);
  fs::remove_all(dir);
}

// Waits until the player's stream has begun (its instruments built, its
// loop running), at most 30 s, then `settle` more: a loaded machine takes
// longer than a second to build the instruments.
void waitForPlayback(const fs::path& dir, std::chrono::milliseconds settle) {
  // One deadline covers both loops, so the wait never exceeds 30 s plus `settle`. If it expires,
  // the caller simply goes on.
  const auto until = std::chrono::steady_clock::now() + 30s;
  std::error_code ignored;
  // file_size with an error_code returns uintmax_t(-1) while the file does not exist, so this loop
  // waits for the driver to create the stream file. The next loop waits for its first bytes.
  while (std::chrono::steady_clock::now() < until && fs::file_size(dir / "stream.raw", ignored) == std::uintmax_t(-1)) {
    std::this_thread::sleep_for(50ms);
  }
  while (std::chrono::steady_clock::now() < until && fs::file_size(dir / "stream.raw", ignored) == 0) {
    std::this_thread::sleep_for(50ms);
  }
  std::this_thread::sleep_for(settle);
}

TEST(Player, CtrlCEndsPlaybackWithTheDrainAndExitCodeZero) {
  const fs::path dir = scratchDir();
  const pid_t pid = startPlayer(dir);
  waitForPlayback(dir, 500ms);
  const auto interrupted = std::chrono::steady_clock::now();
  ::kill(pid, SIGINT);
  const int status = waitFor(pid);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - interrupted).count();
  EXPECT_EQ(status, 0);
  // The lower bound above 5 s shows that the drain ran rather than the player stopping at once.
  EXPECT_GT(seconds, 5.0);   // the 5744 ms drain
  EXPECT_LT(seconds, 10.0);
  EXPECT_EQ(readFile(dir / "stdout.txt"), kCreditsText);
  fs::remove_all(dir);
}

TEST(Player, ASecondCtrlCEndsItAtOnce) {
  const fs::path dir = scratchDir();
  const pid_t pid = startPlayer(dir);
  waitForPlayback(dir, 500ms);
  ::kill(pid, SIGINT);
  // The 300 ms pause lets the first SIGINT be handled and the drain begin before the second
  // arrives.
  std::this_thread::sleep_for(300ms);
  const auto second = std::chrono::steady_clock::now();
  ::kill(pid, SIGINT);
  const int status = waitFor(pid);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - second).count();
  // Either a non-zero exit or death by the signal (128 + 2) satisfies this.
  EXPECT_NE(status, 0);
  EXPECT_LT(seconds, 2.0);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellamorn

namespace vellamorn {
namespace {

// Every write to /dev/full fails with ENOSPC. Each program must then exit with 1, having written
// exactly one line naming itself and "standard output". Rerunning each command with /dev/null as
// output proves that only the full output caused the failure.
TEST(Programs, TextThatCannotReachStandardOutputFailsTheRun) {
  const fs::path dir = e2e::scratchDir();
  const std::string starter =
      quoted((fs::path(VELLAMORN_TEST_SONGS).parent_path().parent_path() / "examples" / "starter.song").string());
  const std::string songc = quoted(VELLAMORN_SONGC);
  const std::string render = quoted(VELLAMORN_RENDER);
  struct Case {
    std::string command;
    std::string program;
  };
  const Case cases[] = {
      {songc + " --dump " + starter, "vellamorn-songc"},
      {songc + " --devices", "vellamorn-songc"},
      {songc + " --cpp - " + starter, "vellamorn-songc"},
      {songc + " --help", "vellamorn-songc"},
      {render + " --help", "vellamorn-render"},
      {render + " --report -q --song " + starter + " /dev/null", "vellamorn-render"},
      {render + " --song " + starter + " --end 1 " + quoted((dir / "out.wav").string()), "vellamorn-render"},
      {quoted(VELLAMORN_PLAY) + " --help", "vellamorn-play"},
  };
  for (const Case& c : cases) {
    // Each case overwrites the same err.txt, so the file read afterwards holds only that case's
    // message.
    const std::string errors = (dir / "err.txt").string();
    EXPECT_EQ(e2e::run(c.command + " >/dev/full 2>" + quoted(errors)), 1) << c.command;
    const std::string message = e2e::readFile(errors);
    EXPECT_EQ(message.rfind(c.program + ": standard output: ", 0), 0u) << message;
    EXPECT_NE(message.find("No space left on device\n"), std::string::npos) << message;
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 1) << message;
    // The same with room: it works.
    EXPECT_EQ(e2e::run(c.command + " >/dev/null"), 0) << c.command;
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellamorn
