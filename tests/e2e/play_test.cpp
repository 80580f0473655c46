// vellamorn-play driven as a user drives it: in a terminal (tmux, with a
// fixed size, keys sent and the screen read back), playing through SDL's
// disk driver into a file. What it played is held to the renderer's frames:
// the song as vellamorn-render writes it, a mute from the block after the
// key on, a seek as a render from that position, a new version of the
// source from the position where it took over. SDL_DISKAUDIODELAY makes the
// driver play about four times faster than real time.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/audio_format.h"
#include "tests/e2e/e2e_support.h"

namespace vellamorn {
namespace {

namespace fs = std::filesystem;
using e2e::quoted;
using e2e::readFile;
using e2e::run;
using namespace std::chrono_literals;

const fs::path kStarter = fs::path(VELLAMORN_TEST_SONGS).parent_path().parent_path() / "examples" / "starter.song";

using Frames = std::vector<std::int16_t>;

Frames framesOf(const fs::path& raw) {
  const std::string bytes = readFile(raw);
  Frames out(bytes.size() / 2);
  std::memcpy(out.data(), bytes.data(), out.size() * 2);
  return out;
}

std::size_t frameCount(const Frames& f) { return f.size() / 2; }

// Frames `a` (from frame `at`) and `b` (from its start) have in common.
std::size_t sameFrames(const Frames& a, std::size_t at, const Frames& b) {
  std::size_t i = 0;
  while (2 * (at + i) + 1 < a.size() && 2 * i + 1 < b.size() && a[2 * (at + i)] == b[2 * i] &&
         a[2 * (at + i) + 1] == b[2 * i + 1]) {
    ++i;
  }
  return i;
}

// Where `reference` starts in `stream`: past the silence the sound device
// played while the first synth was being prepared (the reference may itself
// start with silent frames).
std::size_t startOf(const Frames& stream, const Frames& reference) {
  const auto zeros = [](const Frames& f) {
    std::size_t n = 0;
    while (2 * n + 1 < f.size() && f[2 * n] == 0 && f[2 * n + 1] == 0) ++n;
    return n;
  };
  const std::size_t silent = zeros(stream);
  return silent - std::min(silent, zeros(reference));
}

bool silentFrom(const Frames& f, std::size_t at) {
  for (std::size_t i = 2 * at; i < f.size(); ++i) {
    if (f[i] != 0) return false;
  }
  return true;
}

// The frames vellamorn-render writes for `song` (the built-in song for an
// empty path) with `options`.
Frames rendered(const fs::path& dir, const fs::path& song, const std::string& options) {
  static int count = 0;
  const fs::path out = dir / ("render-" + std::to_string(++count) + ".raw");
  const std::string songOption = song.empty() ? "" : " --song " + quoted(song.string());
  EXPECT_EQ(run(quoted(VELLAMORN_RENDER) + " --quiet --raw" + songOption + " " + options + " " + quoted(out.string())),
            0);
  return framesOf(out);
}

// vellamorn-play in a tmux window of 100 x 30 on a server of its own; its
// stream goes to stream.raw, its exit status to status.txt.
class Terminal {
 public:
  Terminal(const fs::path& dir, const std::string& arguments, int delayMs = 6, bool keepStandardError = false)
      : dir_(dir) {
    // A server of its own each time: one just killed may still be going.
    static int count = 0;
    socket_ = "vellamorn-e2e-" + std::to_string(::getpid()) + "-" + std::to_string(++count);
    const std::string program = "cd " + quoted(dir.string()) +
                                " && env SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=stream.raw SDL_DISKAUDIODELAY=" +
                                std::to_string(delayMs) + " " + quoted(VELLAMORN_PLAY) + " " + arguments +
                                (keepStandardError ? "" : " 2>stderr.txt") + "; echo $? >status.txt; sleep 60";
    EXPECT_EQ(run(tmux() + " new-session -d -s play -x 100 -y 30 " + quoted(program)), 0);
  }
  ~Terminal() { run(tmux() + " kill-server 2>/dev/null"); }

  std::string screen() const {
    std::string text;
    if (std::FILE* pipe = ::popen((tmux() + " capture-pane -p -t play 2>/dev/null").c_str(), "r")) {
      char buffer[4096];
      while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) text.append(buffer, n);
      ::pclose(pipe);
    }
    return text;
  }
  void keys(const std::string& keys) const { run(tmux() + " send-keys -t play " + keys); }

  // Waits (at most `limit`) until the screen shows `text`; the screen.
  std::string waitFor(const std::string& text, std::chrono::seconds limit = 20s) const {
    return waitUntil([&](const std::string& s) { return s.find(text) != std::string::npos; }, limit);
  }
  std::string waitUntil(const std::function<bool(const std::string&)>& shown, std::chrono::seconds limit = 20s) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    std::string s = screen();
    while (!shown(s) && std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50ms);
      s = screen();
    }
    EXPECT_TRUE(shown(s)) << "the screen never showed it:\n" << s;
    return s;
  }
  // The program's exit status, once it has ended (-1 if it has not after `limit`).
  int exitStatus(std::chrono::seconds limit = 30s) const {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!fs::exists(dir_ / "status.txt") || readFile(dir_ / "status.txt").empty()) {
      if (std::chrono::steady_clock::now() > until) return -1;
      std::this_thread::sleep_for(50ms);
    }
    return std::stoi(readFile(dir_ / "status.txt"));
  }
  Frames stream() const { return framesOf(dir_ / "stream.raw"); }

 private:
  std::string tmux() const { return "tmux -L " + socket_ + " -f /dev/null"; }
  fs::path dir_;
  std::string socket_;
};

// Where the view says the song is, in rows of the starter song from its
// start (64 to a position); -1 while it says nothing.
int rowShown(const std::string& screen) {
  int position = 0;
  int row = 0;
  const std::size_t at = screen.find("position ");
  if (at == std::string::npos || std::sscanf(screen.c_str() + at, "position %d/4  row %d/64", &position, &row) != 2) {
    return -1;
  }
  return position * 64 + row;
}

// The line of the screen that starts with `start`.
std::string lineOf(const std::string& screen, const std::string& start) {
  const std::size_t at = screen.find("\n" + start);
  if (at == std::string::npos) return {};
  return screen.substr(at + 1, screen.find('\n', at + 1) - at - 1);
}

TEST(Play, TheViewFollowsTheSongAndQuitFadesOutWithExitZero) {
  const fs::path dir = e2e::scratchDir();
  const Frames song = rendered(dir, kStarter, "");
  Terminal terminal(dir, quoted(kStarter.string()), 12);
  const std::string first = terminal.waitFor("position 1/4");
  EXPECT_NE(first.find("starter.song - 'Starter' by Your name"), std::string::npos) << first;
  EXPECT_NE(first.find("tempo 120  playing"), std::string::npos) << first;
  for (const char* row : {"0   bass ", "1   pad ", "2   arp ", "3   hat ", "4   kick ", "    mix "}) {
    EXPECT_NE(lineOf(first, row), "") << row << "\n" << first;
  }
  EXPECT_NE(first.find("space pause  <- -> position  Home start  l loop position  q quit"), std::string::npos);
  // The meters move and the position goes on.
  const std::string pad = lineOf(first, "1   pad ");
  EXPECT_NE(pad.find("#"), std::string::npos) << pad;
  const std::string later = terminal.waitUntil([&](const std::string& s) {
    return lineOf(s, "1   pad ") != pad && lineOf(s, "position") != lineOf(first, "position");
  });
  terminal.keys("q");
  EXPECT_EQ(terminal.exitStatus(), 0) << readFile(dir / "stderr.txt");
  EXPECT_EQ(readFile(dir / "stderr.txt"), "");
  // It played the song as rendered, until the fade.
  const Frames stream = terminal.stream();
  const std::size_t same = sameFrames(stream, 0, song);
  EXPECT_GT(same, std::size_t(8 * kSampleRateHz));  // past position 1
  EXPECT_LT(same, frameCount(song));
  EXPECT_TRUE(silentFrom(stream, same + 2048));   // the 46 ms fade, then silence
  fs::remove_all(dir);
}

TEST(Play, AMuteKeyLeavesTheChannelOutFromTheNextBlock) {
  const fs::path dir = e2e::scratchDir();
  const Frames plain = rendered(dir, kStarter, "--end 2");
  const Frames muted = rendered(dir, kStarter, "--end 2 --mute pad");
  Terminal terminal(dir, "--end 2 " + quoted(kStarter.string()));
  terminal.waitUntil([](const std::string& s) { return rowShown(s) >= 64 + 32; });
  terminal.keys("1");
  const std::string screen = terminal.waitFor("1 M pad ");
  EXPECT_EQ(terminal.exitStatus(), 0) << readFile(dir / "stderr.txt");  // at the end of position 1
  // The song as rendered up to a block boundary, then as rendered with the
  // pad muted, then nothing.
  const Frames stream = terminal.stream();
  const std::size_t switched = sameFrames(stream, 0, plain);
  EXPECT_EQ(switched % kBlockFrames, 0u);
  EXPECT_GT(switched, std::size_t(4 * kSampleRateHz));
  EXPECT_LT(switched, frameCount(plain));
  Frames suffix(muted.begin() + std::ptrdiff_t(2 * switched), muted.end());
  EXPECT_EQ(sameFrames(stream, switched, suffix), frameCount(suffix));
  EXPECT_TRUE(silentFrom(stream, frameCount(muted)));
  fs::remove_all(dir);
}

TEST(Play, SeeksPlayWhatARenderFromThatPositionWrites) {
  const fs::path dir = e2e::scratchDir();
  const Frames plain = rendered(dir, kStarter, "--end 3");
  const Frames fromOne = rendered(dir, kStarter, "--start 1 --end 3");
  const Frames fromTwo = rendered(dir, kStarter, "--start 2 --end 3");
  Terminal terminal(dir, "--end 3 " + quoted(kStarter.string()));
  terminal.waitUntil([](const std::string& s) { return rowShown(s) >= 16; });
  terminal.keys("Right");
  terminal.keys("Right");  // two positions on, from position 0
  terminal.waitFor("position 2/4");
  terminal.keys("Home");
  EXPECT_EQ(terminal.exitStatus(), 0) << readFile(dir / "stderr.txt");
  // The start, position 2, the song from its start again to position 3.
  // A seek from a saved state is served within a block or two, so the
  // first step may be heard for a few blocks before the second.
  const Frames stream = terminal.stream();
  const std::size_t lead = startOf(stream, plain);
  const std::size_t first = lead + sameFrames(stream, lead, plain);
  EXPECT_EQ((first - lead) % kBlockFrames, 0u);
  EXPECT_LT(first - lead, std::size_t(8 * kSampleRateHz));
  const std::size_t one = sameFrames(stream, first, fromOne);
  EXPECT_EQ(one % kBlockFrames, 0u);
  EXPECT_LT(one, std::size_t(kSampleRateHz));
  const std::size_t second = sameFrames(stream, first + one, fromTwo);
  EXPECT_EQ(second % kBlockFrames, 0u);
  EXPECT_GT(second, 0u);
  EXPECT_LT(second, frameCount(fromTwo));
  EXPECT_EQ(sameFrames(stream, first + one + second, plain), frameCount(plain));
  EXPECT_TRUE(silentFrom(stream, first + one + second + frameCount(plain)));
  fs::remove_all(dir);
}

TEST(Play, ASeekLateInTheBuiltInSongPlaysWhatARenderFromThereWrites) {
  // Starting at position 38 renders the song that far and saves the state
  // at every position's start on the way; the worker renders ahead while
  // 38 plays, so two steps on start position 40 from its saved state.
  const fs::path dir = e2e::scratchDir();
  const Frames from38 = rendered(dir, "", "--start 38 --end 41");
  const Frames from40 = rendered(dir, "", "--start 40 --end 41");
  Terminal terminal(dir, "--start 38 --end 41");
  terminal.waitFor("position 38/45", 60s);
  terminal.keys("Right");
  terminal.keys("Right");
  EXPECT_EQ(terminal.exitStatus(60s), 0) << readFile(dir / "stderr.txt");
  const Frames stream = terminal.stream();
  const std::size_t lead = startOf(stream, from38);
  const std::size_t first = sameFrames(stream, lead, from38);
  EXPECT_GT(first, 0u);
  EXPECT_EQ(first % kBlockFrames, 0u);
  EXPECT_LT(first, frameCount(from38));
  EXPECT_EQ(sameFrames(stream, lead + first, from40), frameCount(from40));
  fs::remove_all(dir);
}

TEST(Play, AWatchedSourceIsPlayedFromTheNextPositionAndAMistakeIsShownWhileItPlaysOn) {
  const fs::path dir = e2e::scratchDir();
  const fs::path song = dir / "song.song";
  fs::copy_file(kStarter, song);
  std::string text = readFile(kStarter);
  const Frames old = rendered(dir, song, "");
  Terminal terminal(dir, "--watch song.song");
  terminal.waitFor("watching song.song");
  text.replace(text.find("waveform saw  fineTune -0.08"), 12, "waveform pulse");
  std::ofstream(song) << text;
  terminal.waitFor("reloaded after 1 change");
  const fs::path changed = dir / "changed.song";
  std::ofstream(changed) << text;
  // A mistake on line 48.
  const std::string broken = text.substr(0, text.find("instrument 1 pad")) + "instrument 1 pad extra words\n" +
                             text.substr(text.find("instrument 1 pad") + 17);
  std::ofstream(song) << broken;
  const std::string shown = terminal.waitFor("song.song:48: ");
  EXPECT_NE(shown.find("(still playing the last version"), std::string::npos) << shown;
  const std::string where = lineOf(shown, "position");
  terminal.waitUntil([&](const std::string& s) { return lineOf(s, "position") != where; });
  terminal.keys("q");
  EXPECT_EQ(terminal.exitStatus(), 0) << readFile(dir / "stderr.txt");
  // The old version up to the start of a position, the new one from there.
  // The edit can be picked up before the first block is played: then the
  // switch is at position 0 and nothing of the old version is heard.
  const Frames stream = terminal.stream();
  const std::size_t lead = startOf(stream, old);
  const std::size_t kept = sameFrames(stream, lead, old);
  // The latest position start within what matched the old version, from
  // which the stream follows the new one.
  int at = -1;
  std::size_t start = 0;
  std::size_t followed = 0;
  std::size_t freshFrames = 0;
  for (int p = 0; p <= 4; ++p) {
    const std::size_t before = p == 0 ? 0 : frameCount(rendered(dir, kStarter, "--end " + std::to_string(p)));
    if (before > kept) break;
    const Frames fresh = rendered(dir, changed, "--start " + std::to_string(p));
    const std::size_t same = sameFrames(stream, lead + before, fresh);
    if (same >= std::size_t(kBlockFrames)) {
      at = p;
      start = lead + before;
      followed = same;
      freshFrames = frameCount(fresh);
    }
  }
  ASSERT_GE(at, 0) << kept;
  // Up to the fade after 'q' (or to the end, where it waits).
  EXPECT_TRUE(followed == freshFrames || silentFrom(stream, start + followed + 2048));
  // How long the new version played before 'q' depends on where the
  // position boundary fell; what matters is that it played, and that every
  // frame up to the fade is the new version's.
  EXPECT_GE(followed, std::size_t(kBlockFrames));
  fs::remove_all(dir);
}

TEST(Play, WithoutTheViewOneProgressLine) {
  const fs::path dir = e2e::scratchDir();
  {
    Terminal terminal(dir, "--no-ui --end 1 " + quoted(kStarter.string()), 6, true);
    const std::string line = terminal.waitUntil([](const std::string& s) {
      return s.find("[##") != std::string::npos && s.find(" of 0:32  position 0/4  row ") != std::string::npos;
    });
    EXPECT_EQ(terminal.exitStatus(), 0);
  }
  // Nothing on a pipe: neither the view nor the line.
  fs::remove(dir / "stream.raw");
  EXPECT_EQ(run("cd " + quoted(dir.string()) + " && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=stream.raw " +
                "SDL_DISKAUDIODELAY=1 " + quoted(VELLAMORN_PLAY) + " --end 0:01 " + quoted(kStarter.string()) +
                " </dev/null >out.txt 2>err.txt"),
            0);
  EXPECT_EQ(readFile(dir / "out.txt"), "");
  EXPECT_EQ(readFile(dir / "err.txt").find("position"), std::string::npos);
  EXPECT_EQ(sameFrames(framesOf(dir / "stream.raw"), 0, rendered(dir, kStarter, "--end 0:01")), std::size_t(44100));
  fs::remove_all(dir);
}

TEST(Play, MistakesAreOneLineAndNoSound) {
  const fs::path dir = e2e::scratchDir();
  std::ofstream(dir / "bad.song") << "tempo 120\nrows 16\ninstrument 0 x\n  voice 0 nosuchdevice\n";
  struct Case {
    std::string arguments;
    int status;
    std::string message;
  };
  const std::string starter = quoted(kStarter.string());
  const Case cases[] = {
      {"bad.song", 1, "bad.song:4: "},
      {"--start 9 " + starter, 2,
       "vellamorn-play: --start: the song has order positions 0-3 (4: its last one's end); did you mean 9s? "
       "(see --help)\n"},
      {"--start 2 --end 1 " + starter, 2, "vellamorn-play: --start 2 is not before --end 1 (see --help)\n"},
      {"--start 5:00 " + starter, 1, "vellamorn-play: --start 5:00 is beyond the song's end (0:"},
      {"--mute drums " + starter, 2, "vellamorn-play: --mute: 'drums' names no channel (channels are 0-13; 0 bass, "},
      {"--watch", 2, "vellamorn-play: --watch needs a song source to watch (see --help)\n"},
      {"--start 1:7 " + starter, 2, "vellamorn-play: --start: '1:7' is neither an order position nor a time"},
  };
  for (const Case& c : cases) {
    const int status = run("cd " + quoted(dir.string()) + " && SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=stream.raw " +
                           quoted(VELLAMORN_PLAY) + " --no-ui " + c.arguments + " </dev/null >out.txt 2>err.txt");
    EXPECT_EQ(status, c.status) << c.arguments;
    EXPECT_EQ(readFile(dir / "err.txt").rfind(c.message, 0), 0u) << c.arguments << ": " << readFile(dir / "err.txt");
    EXPECT_FALSE(fs::exists(dir / "stream.raw")) << c.arguments;
  }
  // The disk driver's one device, by the name --device takes.
  EXPECT_EQ(run("SDL_AUDIODRIVER=disk " + quoted(VELLAMORN_PLAY) + " --list-devices >" +
                quoted((dir / "devices.txt").string())),
            0);
  EXPECT_NE(readFile(dir / "devices.txt"), "");
  fs::remove_all(dir);
}

// Versions of the starter song with compiler warnings: three (the delay of
// the arp's channel reads nothing, so the voicebus before it feeds nothing,
// and its echoes grow), then one (the echoes only).
struct WarnedVersions {
  std::string three;
  std::string one;
  std::string clean;
};

WarnedVersions warnedVersions() {
  WarnedVersions v;
  v.clean = readFile(kStarter);
  v.one = v.clean;
  v.one.replace(v.one.find("decayRate -40"), 13, "decayRate 3");
  v.three = v.one;
  v.three.erase(v.three.find("  channel 6 delay\n    in 0 <- 0.0\n") + 18, 16);
  return v;
}

const char* const kThreeWarnings =
    "song.song:93: warning: channel 0 voicebus's output goes nowhere: no later channel device reads it, and only "
    "slot 29 is the channel's output\n"
    "song.song:94: warning: channel 6 delay has an input and none is connected, so it hears silence (add 'in 0 <- "
    "<slot>.<output>')\n"
    "song.song:95: warning: channel 6 delay: decayRate 3 dB/s grows the echoes forever: the channel never falls "
    "silent; its range is -100 to -1 dB/s\n";
const char* const kOneWarning =
    "song.song:96: warning: channel 6 delay: decayRate 3 dB/s grows the echoes forever: the channel never falls "
    "silent; its range is -100 to -1 dB/s\n";

TEST(Play, TheViewCountsAVersionsWarningsAndShowsTheFirst) {
  const fs::path dir = e2e::scratchDir();
  const fs::path song = dir / "song.song";
  const WarnedVersions versions = warnedVersions();
  std::ofstream(song) << versions.three;
  Terminal terminal(dir, "--watch song.song");
  // The first version's, as it loads; the status line takes two lines here.
  std::string shown = terminal.waitFor(
      "3 warnings: song.song:93: warning: channel 0 voicebus's output goes nowhere: no later channel device");
  EXPECT_NE(shown.find("(watching song.song)"), std::string::npos) << shown;
  std::ofstream(song) << versions.one;
  // Once the new version plays. A save may reach the watcher as one change
  // or two (the file emptied, then written), so the count is not held here.
  terminal.waitUntil([](const std::string& s) {
    return s.find("1 warning: song.song:96: warning: channel 6 delay: decayRate 3 dB/s grows the echoes") !=
               std::string::npos &&
           s.find("(watching song.song: reloaded after ") != std::string::npos;
  });
  std::ofstream(song) << versions.clean;
  shown = terminal.waitUntil([](const std::string& s) {
    return s.find("warning") == std::string::npos && s.find("watching song.song: reloaded after ") != std::string::npos;
  });
  EXPECT_EQ(shown.find("warning"), std::string::npos) << shown;
  terminal.keys("q");
  EXPECT_EQ(terminal.exitStatus(), 0) << readFile(dir / "stderr.txt");
  fs::remove_all(dir);
}

// The player's standard error (stderr.txt in `dir`) less SDL's notice that
// its disk driver writes a file.
std::string standardErrorIn(const fs::path& dir) {
  std::istringstream lines(readFile(dir / "stderr.txt"));
  std::string text;
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind("CRITICAL: ", 0) != 0) text += line + "\n";
  }
  return text;
}

TEST(Play, WithoutTheViewEveryWarningOfEachVersionGoesToStandardError) {
  const fs::path dir = e2e::scratchDir();
  const fs::path song = dir / "song.song";
  const WarnedVersions versions = warnedVersions();
  std::ofstream(song) << versions.three;
  Terminal terminal(dir, "--no-ui --watch song.song");
  auto standardError = [&] { return standardErrorIn(dir); };
  auto waitForStandardError = [&](const std::string& text) {
    const auto until = std::chrono::steady_clock::now() + 20s;
    while (standardError() != text && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(50ms);
    EXPECT_EQ(standardError(), text);
  };
  std::string expected = kThreeWarnings;
  waitForStandardError(expected);
  std::ofstream(song) << versions.one;
  expected += kOneWarning;
  waitForStandardError(expected);
  // A version with a mistake: its line, and the last version plays on.
  std::ofstream(song) << versions.one << "instrument 5 broken\n  voice 0 nothing\n";
  expected += "song.song:" + std::to_string(std::count(versions.one.begin(), versions.one.end(), '\n') + 2) +
              ": ";
  const auto until = std::chrono::steady_clock::now() + 20s;
  while (standardError().find('\n', expected.size()) == std::string::npos && std::chrono::steady_clock::now() < until) {
    std::this_thread::sleep_for(50ms);
  }
  const std::string err = standardError();
  EXPECT_EQ(err.rfind(expected, 0), 0u) << err;
  EXPECT_NE(err.find(" (still playing the last version that compiled)\n", expected.size()), std::string::npos) << err;
  // A version without warnings adds nothing.
  std::ofstream(song) << versions.clean;
  std::this_thread::sleep_for(1s);
  terminal.keys("C-c");
  EXPECT_EQ(terminal.exitStatus(), 0);
  EXPECT_EQ(standardError(), err);
  fs::remove_all(dir);
}

TEST(Play, AWatchedSourceDeletedOrReplacedByADirectoryIsSaidAndPlaysWhenBack) {
  const std::string deleted = "song.song: deleted; still playing the last version (watching for it to come back)";
  const std::string directory =
      "song.song: is a directory; still playing the last version (watching for the file to come back)";
  std::string text = readFile(kStarter);
  text.replace(text.find("waveform saw  fineTune -0.08"), 12, "waveform pulse");
  for (const bool view : {true, false}) {
    SCOPED_TRACE(view ? "in the view" : "with --no-ui");
    const fs::path dir = e2e::scratchDir();
    const fs::path song = dir / "song.song";
    fs::copy_file(kStarter, song);
    Terminal terminal(dir, std::string(view ? "" : "--no-ui ") + "--watch song.song");
    // In the view, the screen shows `shown`; without it, standard error
    // holds the lines said so far, each once.
    std::string said;
    auto waitFor = [&](const std::string& shown, const std::string& line) {
      if (view) {
        terminal.waitFor(shown, 60s);
        return;
      }
      said += line + "\n";
      const auto until = std::chrono::steady_clock::now() + 60s;
      while (standardErrorIn(dir) != said && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(50ms);
      }
      EXPECT_EQ(standardErrorIn(dir), said);
    };
    // Playing: the first version has been read.
    const auto until = std::chrono::steady_clock::now() + 60s;
    while ((!fs::exists(dir / "stream.raw") || fs::file_size(dir / "stream.raw") == 0) &&
           std::chrono::steady_clock::now() < until) {
      std::this_thread::sleep_for(50ms);
    }
    fs::remove(song);
    waitFor(deleted, deleted);
    std::ofstream(song) << text;
    waitFor("watching song.song: reloaded after 1 change", "song.song: back; compiling it");
    fs::remove(song);
    fs::create_directory(song);
    waitFor(directory, directory);
    // Said once, not at every look.
    std::this_thread::sleep_for(1s);
    terminal.keys(view ? "q" : "C-c");
    EXPECT_EQ(terminal.exitStatus(), 0) << readFile(dir / "stderr.txt");
    if (!view) {
      EXPECT_EQ(standardErrorIn(dir), said);
    }
    fs::remove_all(dir);
  }
}

// ALSA's configuration for a machine whose default device names a sound
// card there is none of: ALSA's library fails as it does on a machine
// without a card, and prints its own lines while it does, whatever cards
// the machine running the test has.
void writeCardlessAlsaConfig(const fs::path& path) {
  std::ofstream(path) << "pcm.!default { type hw card \"vellamorn-no-card\" }\n"
                         "ctl.!default { type hw card \"vellamorn-no-card\" }\n";
}

TEST(Play, WithoutASoundDeviceOneLineSaysSoAndNothingOfALSAs) {
  const fs::path dir = e2e::scratchDir();
  writeCardlessAlsaConfig(dir / "asound.conf");
  struct Case {
    std::string driver;
    std::string arguments;
    int status;
    std::string message;  // what standard error starts with: the whole of it, one line
  };
  const Case cases[] = {
      {"alsa", "--no-ui --end 0:01 " + quoted(kStarter.string()), 1,
       "vellamorn-play: cannot open the sound device: SDL: ALSA: "},
      {"alsa", "--list-devices", 0, "vellamorn-play: no sound devices (SDL's alsa driver lists none)\n"},
      {"dsp", "--list-devices", 0, "vellamorn-play: no sound devices: SDL: dsp: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.driver + " " + c.arguments);
    const int status = run("cd " + quoted(dir.string()) + " && env SDL_AUDIODRIVER=" + c.driver +
                           " ALSA_CONFIG_PATH=asound.conf timeout 60 " + quoted(VELLAMORN_PLAY) + " " + c.arguments +
                           " </dev/null >out.txt 2>err.txt");
    EXPECT_EQ(status, c.status);
    const std::string err = readFile(dir / "err.txt");
    EXPECT_EQ(err.find("ALSA lib"), std::string::npos) << err;
    EXPECT_EQ(err.rfind(c.message, 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(readFile(dir / "out.txt"), "");
  }
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellamorn
