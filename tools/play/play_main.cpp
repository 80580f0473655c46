// vellamorn-play: plays a song source (or the built-in song) live, with the
// samples vellamorn-render writes for it, and shows where it is and how loud
// each channel plays in a terminal view that takes keys: pause, one position
// back or forward, back to the start, mute and solo, repeat the position,
// quit. With --watch it compiles the source again whenever it changes and
// switches to it at the next position; a mistake is shown and the last
// version that compiled plays on, and a version's compiler warnings are
// counted in the view with the first of them. Without a terminal, or with
// --no-ui, it shows one progress line instead, and every warning and mistake
// on standard error, as well as a watched source deleted or replaced by a
// directory.
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <CLI/CLI.hpp>

#include "tools/common/command_line.h"
#include "tools/common/out_of_memory.h"
#include "tools/common/standard_output.h"
#include "tools/play/play_keys.h"
#include "tools/play/play_session.h"
#include "tools/play/play_song.h"
#include "tools/play/sdl_output.h"
#include "tools/play/session_view.h"
#include "tools/play/snapshot_store.h"
#include "tools/play/terminal_screen.h"
#include "tools/render/channel_selection.h"
#include "tools/render/render_range.h"

namespace {

const char* const kProgram = "vellamorn-play";
// The view redraws about 30 times a second; the progress line 10 times.
constexpr int kViewMilliseconds = 33;
constexpr auto kLineEvery = std::chrono::milliseconds(100);
// Long enough for the last pulls, the end of the fade among them, to be
// heard before the device closes.
constexpr auto kPlayOut = std::chrono::milliseconds(150);
// A fade that does not end (a device that stopped pulling) is not waited for.
constexpr auto kFadeLimit = std::chrono::seconds(2);

std::atomic<int> quitSignals{0};
// The terminal as it was before the view took it over, for a second Ctrl+C
// to give it back with nothing but what a signal handler may call.
termios savedTerminal;
std::atomic<bool> terminalSaved{false};
constexpr char kLeaveScreen[] = "\033[?1049l\033[?25h\r\n";

// The first Ctrl+C (or SIGTERM, or a hang-up) ends playback with the fade,
// as 'q' does; a second one ends the program at once.
extern "C" void onQuitSignal(int signal) {
  if (quitSignals.fetch_add(1) == 0) return;
  if (terminalSaved.load()) {
    tcsetattr(STDIN_FILENO, TCSANOW, &savedTerminal);
    [[maybe_unused]] const ssize_t written = write(STDOUT_FILENO, kLeaveScreen, sizeof kLeaveScreen - 1);
  }
  _exit(128 + signal);
}

int usageError(const std::string& what) {
  std::fprintf(stderr, "%s: %s (see --help)\n", kProgram, what.c_str());
  return vellamorn::kExitUsage;
}

// SDL's own messages (the disk driver announces itself) would land in the
// middle of the view.
void SDLCALL quietLog(void*, int, SDL_LogPriority, const char*) {}

// The one line shown without the view, redrawn in place on standard error.
class ProgressLine {
 public:
  explicit ProgressLine(bool shown) : shown_(shown) {}
  void show(const std::string& line) {
    if (!shown_) return;
    const int written = std::fprintf(stderr, "\r%s", line.c_str());
    if (written < width_) std::fprintf(stderr, "%*s", width_ - written, "");
    width_ = std::max(width_, written);
    std::fflush(stderr);
  }
  void clear() {
    if (!shown_ || width_ == 0) return;
    std::fprintf(stderr, "\r%*s\r", width_, "");
    std::fflush(stderr);
    width_ = 0;
  }

 private:
  bool shown_;
  int width_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  vellamorn::checkStandardOutputAtExit(kProgram);
  vellamorn::reportOutOfMemory(kProgram, vellamorn::restoreTerminalNow);
  std::string songPath;
  std::string startText;
  std::string endText;
  std::string muteText;
  std::string soloText;
  std::string deviceName;
  bool loop = false;
  bool watch = false;
  bool listDevices = false;
  bool noUi = false;
  double snapshotMegabytes = double(vellamorn::SnapshotStore::kDefaultBudget >> 20);

  CLI::App app{
      "Plays a song source of 'Vellamorn' (or, without one, the song itself) live through the sound device, "
      "with exactly the samples vellamorn-render writes for it, and shows it in the terminal: the position, "
      "the time, each channel's level. Keys: space pause, Left/Right one position back/forward, Home back to "
      "the start, 0-9 and a-d mute a channel, Shift with the key (or s, then the key) solos it, u hears all "
      "again, l repeats the position playing, q quits (so does Ctrl+C).",
      kProgram};
  app.add_option("song", songPath, "The song source to play (the built-in song when none is given)")
      ->type_name("SONG");
  app.add_option("--start", startText,
                 "Play from here: an order position (the moment it begins) or a time (m:ss, m:ss.fff or "
                 "seconds), as vellamorn-render's --start")
      ->type_name("POS|TIME");
  app.add_option("--end", endText, "Stop here (exclusive): an order position or a time, as vellamorn-render's --end")
      ->type_name("POS|TIME");
  app.add_flag("--loop", loop, "Play from --start to --end (or the whole song) over and over until quit");
  app.add_option("--mute", muteText,
                 "Start with these channels muted: numbers 0-13 or labels, separated by commas, as "
                 "vellamorn-render's --mute")
      ->type_name("CH[,CH...]");
  app.add_option("--solo", soloText, "Start with only these channels heard (less any of --mute)")
      ->type_name("CH[,CH...]");
  app.add_flag("--watch", watch,
               "Compile SONG again whenever it changes and switch to it where the next position begins, "
               "at that position; a version with a mistake is shown and the last good one plays on. The view "
               "shows how many warnings a version has and the first of them; without it each version's "
               "warnings are printed on standard error");
  app.add_option("--snapshot-memory", snapshotMegabytes,
                 "Keep the synthesizer's state at the start of each position it has played or rendered ahead "
                 "in up to MB megabytes, so that a seek, Home or l starts there at once (default 1024; the "
                 "built-in song takes about 230; 0 keeps none and every seek renders from the song's start)")
      ->type_name("MB")
      ->check(vellamorn::numberCheck({0.0, 1048576.0}));
  app.add_option("--device", deviceName, "Play through this sound device (see --list-devices)")->type_name("NAME");
  app.add_flag("--list-devices", listDevices,
               "Print the names of the sound devices and exit (none: it says so on standard error)");
  app.add_flag("--no-ui", noUi,
               "Show one progress line instead of the view (also when standard output is not a terminal); "
               "keys are not read");
  vellamorn::addVersionFlag(app, kProgram);
  app.footer(
      "Playback ends at the song's end (or --end), when it plays through without --loop or --watch; with\n"
      "--watch it waits at the end for keys and changes. Exit status: 0 when the song has ended or q or\n"
      "Ctrl+C has ended it, 2 for a usage mistake, 1 for anything else (a song source with a mistake, no\n"
      "sound device).");
  if (const std::optional<int> exit = vellamorn::parseCommandLine(app, kProgram, argc, argv)) return *exit;

  // No device to list is an answer, not a failure: it is said on standard
  // error, so that standard output holds nothing but names.
  if (listDevices) {
    std::vector<std::string> names;
    std::string driver;
    std::string error;
    if (!vellamorn::SdlOutput::deviceNames(names, driver, error)) {
      std::fprintf(stderr, "%s: no sound devices: %s\n", kProgram, error.c_str());
    } else if (names.empty()) {
      std::fprintf(stderr, "%s: no sound devices (SDL's %s driver lists none)\n", kProgram, driver.c_str());
    }
    for (const std::string& name : names) std::printf("%s\n", name.c_str());
    return 0;
  }
  if (watch && songPath.empty()) return usageError("--watch needs a song source to watch");

  std::string error;
  std::optional<vellamorn::SongPoint> start;
  std::optional<vellamorn::SongPoint> end;
  for (auto [text, point, option] : {std::tuple{&startText, &start, "--start"}, std::tuple{&endText, &end, "--end"}}) {
    if (!text->empty() && !(*point = vellamorn::parseSongPoint(*text, error))) {
      return usageError(std::string(option) + ": " + error);
    }
  }

  std::shared_ptr<const vellamorn::PlaySong> song =
      songPath.empty() ? vellamorn::builtInPlaySong() : vellamorn::loadPlaySong(songPath, 1, error);
  if (!song) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return vellamorn::kExitFailure;
  }
  for (const std::string& warning : song->warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  if (const std::string problem = vellamorn::rangeProblem(start, end, song->song, startText, endText);
      !problem.empty()) {
    return usageError(problem);
  }

  vellamorn::PlaySession::Options options;
  options.start = start;
  options.end = end;
  options.loop = loop;
  options.watch = watch;
  options.snapshotBudget = static_cast<std::size_t>(snapshotMegabytes * 1048576.0);
  for (auto [text, set, option] :
       {std::tuple{&muteText, &options.muted, "--mute"}, std::tuple{&soloText, &options.soloed, "--solo"}}) {
    if (text->empty()) continue;
    const std::optional<std::uint32_t> channels = vellamorn::parseChannelList(*text, song->labels, error);
    if (!channels) return usageError(std::string(option) + ": " + error);
    *set = *channels;
  }

  std::signal(SIGINT, onQuitSignal);
  std::signal(SIGTERM, onQuitSignal);
  std::signal(SIGHUP, onQuitSignal);

  vellamorn::PlaySession session(song, options);
  session.start();

  vellamorn::TerminalScreen screen;
  const bool terminal = !noUi && ::isatty(STDOUT_FILENO) && ::isatty(STDIN_FILENO);
  if (terminal && tcgetattr(STDIN_FILENO, &savedTerminal) == 0) terminalSaved = true;
  const bool ui = terminal && screen.open();
  if (ui) SDL_LogSetOutputFunction(&quietLog, nullptr);
  ProgressLine line(!ui && ::isatty(STDERR_FILENO));
  // Without the view, each new compile of the watched source is told on
  // standard error: its warnings, or its mistake (the first version's
  // warnings were printed before playback began).
  std::uint64_t compilesTold = 0;
  auto tellCompile = [&](const vellamorn::SynthPreparer::CompileStatus& compile) {
    if (compile.compiles == compilesTold) return;
    compilesTold = compile.compiles;
    line.clear();
    if (!compile.ok) {
      std::fprintf(stderr, "%s (still playing the last version that compiled)\n", compile.error.c_str());
      return;
    }
    for (const std::string& warning : compile.warnings) std::fprintf(stderr, "%s\n", warning.c_str());
  };
  // And the watched source gone, or back, once each time it changes.
  vellamorn::WatchedSource sourceTold = vellamorn::WatchedSource::kFile;
  auto tellSource = [&](const vellamorn::PlayView& view) {
    if (view.source == sourceTold) return;
    sourceTold = view.source;
    line.clear();
    if (view.source == vellamorn::WatchedSource::kFile) {
      std::fprintf(stderr, "%s: back; compiling it\n", view.watchedPath.c_str());
    } else {
      std::fprintf(stderr, "%s\n", vellamorn::watchedSourceText(view).c_str());
    }
  };
  auto leave = [&](int status, const std::string& message) {
    screen.close();
    line.clear();
    if (!message.empty()) std::fprintf(stderr, "%s: %s\n", kProgram, message.c_str());
    return status;
  };
  // One turn of the control thread: keys (or a pause), the source, the screen.
  auto turn = [&] {
    if (ui) {
      const int key = screen.readKey(kViewMilliseconds);
      if (key >= 0) session.handle(vellamorn::commandForKey(key, session.view().soloNext));
    } else {
      std::this_thread::sleep_for(kLineEvery);
    }
    if (quitSignals.load() > 0 && !session.quitting()) session.quit();
    session.tick(std::chrono::steady_clock::now());
    const vellamorn::PlayView view = session.view();
    if (ui) {
      screen.draw(vellamorn::layoutView(view, screen.width(), screen.height()));
    } else {
      tellSource(view);
      tellCompile(view.compile);
      line.show(vellamorn::progressLine(view));
    }
  };

  // The device opens once the first synth is ready, so the stream starts
  // with the song's first frame.
  std::string songLength;
  for (;;) {
    const vellamorn::PlaySession::Readiness ready = session.readiness(songLength);
    if (ready == vellamorn::PlaySession::Readiness::kFailed) {
      return leave(vellamorn::kExitFailure, "--start " + startText + " is beyond the song's end (" + songLength + ")");
    }
    if (ready == vellamorn::PlaySession::Readiness::kReady) break;
    turn();
    if (session.quitting()) return leave(0, "");
  }
  vellamorn::SdlOutput output;
  if (!output.open(deviceName, session.playback(), error)) {
    return leave(vellamorn::kExitFailure,
                 "cannot open the sound device" + (deviceName.empty() ? std::string() : " '" + deviceName + "'") +
                     ": " + error);
  }

  std::optional<std::chrono::steady_clock::time_point> quitAt;
  while (!session.finished()) {
    turn();
    if (session.quitting() && !quitAt) quitAt = std::chrono::steady_clock::now();
    if (quitAt && std::chrono::steady_clock::now() - *quitAt > kFadeLimit) break;
  }
  std::this_thread::sleep_for(kPlayOut);
  output.close();
  return leave(0, "");
}
