#include "tools/play/play_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include <unistd.h>

#include "tests/tools/play/play_rig.h"

namespace vellamorn {
namespace {

using testing::frameCount;
using testing::positionPoint;
using testing::rendered;
using testing::sameFrames;
using Kind = KeyCommand::Kind;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(PlayKeys, EachKeyAndWhatItDoes) {
  struct Case {
    int key;
    bool soloNext;
    Kind kind;
    int channel;
  };
  const Case cases[] = {
      {' ', false, Kind::kPause, -1},      {kKeyLeft, false, Kind::kBack, -1},
      {kKeyRight, false, Kind::kForward, -1}, {kKeyHome, false, Kind::kStart, -1},
      {'0', false, Kind::kMute, 0},        {'9', false, Kind::kMute, 9},
      {'a', false, Kind::kMute, 10},       {'d', false, Kind::kMute, 13},
      {')', false, Kind::kSolo, 0},        {'!', false, Kind::kSolo, 1},
      {'(', false, Kind::kSolo, 9},        {'A', false, Kind::kSolo, 10},
      {'D', false, Kind::kSolo, 13},       {'3', true, Kind::kSolo, 3},
      {'b', true, Kind::kSolo, 11},        {'s', false, Kind::kSoloNext, -1},
      {'u', false, Kind::kHearAll, -1},    {'l', false, Kind::kLoop, -1},
      {'q', false, Kind::kQuit, -1},       {'e', false, Kind::kNone, -1},
      {'E', false, Kind::kNone, -1},       {'x', true, Kind::kNone, -1},
      {0x263A, false, Kind::kNone, -1},
  };
  for (const Case& c : cases) {
    const KeyCommand command = commandForKey(c.key, c.soloNext);
    EXPECT_EQ(command.kind, c.kind) << c.key;
    if (c.channel >= 0) {
      EXPECT_EQ(command.channel, c.channel) << c.key;
    }
  }
  EXPECT_EQ(channelKey(0), '0');
  EXPECT_EQ(channelKey(9), '9');
  EXPECT_EQ(channelKey(10), 'a');
  EXPECT_EQ(channelKey(13), 'd');
}

TEST(PositionSteps, StepsStayInTheSong) {
  struct Case {
    std::int32_t base;
    int delta;
    std::int32_t positions;
    std::optional<std::int32_t> target;
  };
  const Case cases[] = {
      {3, -1, 5, 2},   {3, 1, 5, 4},    {0, -1, 5, 0},  // back from the first: it again
      {4, 1, 5, {}},                                    // forward from the last: nothing
      {5, -1, 5, 3},   {5, 1, 5, {}},   // in the tail after the last position
      {0, 1, 1, {}},   {0, -1, 1, 0},   {2, -3, 5, 0},  {2, 2, 45, 4},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(stepTarget(c.base, c.delta, c.positions), c.target) << c.base << " " << c.delta << " " << c.positions;
  }
}

TEST(PlaySession, TheViewNamesASourcesTitleAuthorAndCreditsLines) {
  const struct {
    std::string header;
    std::string credits;
    std::vector<std::string> lines;
  } cases[] = {
      {"", "", {}},
      {"title \"Tune\"\nauthor \"Me\"\ncredits \"At a party\"\ncredits \"\"\n", "'Tune' by Me", {"At a party", ""}},
      {"author \"Me\"\n", "Me", {}},
      {"credits \"Only this\"\n", "", {"Only this"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.header);
    PlaySession session(testing::playSong(c.header + testing::kPlaySong), {});
    const PlayView v = session.view();
    EXPECT_EQ(v.credits, c.credits);
    EXPECT_EQ(v.creditLines, c.lines);
  }
}

TEST(PlaySession, ChannelKeysMuteAndSolo) {
  PlaySession session(testing::playSong(), {});
  auto press = [&](int key) { session.handle(commandForKey(key, session.view().soloNext)); };
  press('1');
  EXPECT_EQ(session.view().muted, 2u);
  press('s');
  EXPECT_TRUE(session.view().soloNext);
  press('2');
  EXPECT_FALSE(session.view().soloNext);
  EXPECT_EQ(session.view().soloed, 4u);
  press('#');  // Shift+3
  EXPECT_EQ(session.view().soloed, 4u | 8u);
  press('1');
  press('3');
  EXPECT_EQ(session.view().muted, 8u);
  press('s');
  press('s');  // a second 's' changes its mind
  EXPECT_FALSE(session.view().soloNext);
  press('u');
  EXPECT_EQ(session.view().muted, 0u);
  EXPECT_EQ(session.view().soloed, 0u);
}

// Plays a session as its sound device would, in the test's own thread, and
// keeps what it played.
class Device {
 public:
  explicit Device(PlaySession& session) : session_(session) {}
  // Pulls buffers of 512 frames, letting the worker run between them, until
  // `done` holds (or 60 s have passed).
  template <class Done>
  void playUntil(Done done) {
    const auto give_up = std::chrono::steady_clock::now() + 60s;
    while (!done() && std::chrono::steady_clock::now() < give_up) {
      const std::vector<std::int16_t> buffer = testing::pull(session_.playback(), 512);
      stream.insert(stream.end(), buffer.begin(), buffer.end());
      session_.tick(std::chrono::steady_clock::now());
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_TRUE(done()) << "gave up waiting";
  }
  std::vector<std::int16_t> stream;

 private:
  PlaySession& session_;
};

// Plays until playback has begun, then waits without playing on until the
// worker has saved the states of `positions` positions: a device that plays
// on meanwhile could leave the position a test means to seek from behind.
void waitForSavedPositions(PlaySession& session, Device& device, std::int32_t positions) {
  device.playUntil([&] { return session.playback().status().state == PlayState::kPlaying; });
  const auto giveUp = std::chrono::steady_clock::now() + 60s;
  while (session.view().preparing.savedPositions < positions && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(1ms);
  }
  ASSERT_EQ(session.view().preparing.savedPositions, positions);
}

std::size_t zeroFramesFrom(const std::vector<std::int16_t>& v, std::size_t at) {
  std::size_t frames = 0;
  while (2 * (at + frames) + 1 < v.size() && v[2 * (at + frames)] == 0 && v[2 * (at + frames) + 1] == 0) ++frames;
  return frames;
}

// Where `reference` starts in the stream from frame `at` on, past the
// silence played while a synth was being prepared: the song may itself
// start with silent frames.
std::size_t startOf(const std::vector<std::int16_t>& stream, std::size_t at, const std::vector<std::int16_t>& reference) {
  const std::size_t silent = zeroFramesFrom(stream, at);
  return at + silent - std::min(silent, zeroFramesFrom(reference, 0));
}

TEST(PlaySession, AStepForwardPlaysWhatARenderFromThatPositionWrites) {
  const auto song = testing::playSong();
  PlaySession session(song, {});
  session.start();
  Device device(session);
  device.playUntil([&] { return session.playback().status().position == 1; });
  const std::size_t started = frameCount(device.stream);
  session.step(2);  // from position 1 to 3
  const std::uint32_t generation = 2;  // the start was the first
  device.playUntil([&] { return session.playback().status().state == PlayState::kEnded; });
  EXPECT_EQ(session.playback().status().servedSeek, generation);
  // The song from its start; from the switch, a render from position 3.
  const std::vector<std::int16_t> whole = rendered(*song);
  const std::size_t silence = startOf(device.stream, 0, whole);
  const std::size_t before = sameFrames(device.stream, silence, whole);
  EXPECT_GE(silence + before, started);
  EXPECT_EQ(before % kBlockFrames, 0u);
  const std::vector<std::int16_t> fromThree = rendered(*song, positionPoint(3));
  EXPECT_EQ(sameFrames(device.stream, silence + before, fromThree), frameCount(fromThree));
  EXPECT_TRUE(session.finished());
}

TEST(PlaySession, OnceTheWorkerHasPassedAPositionASeekThereStartsFromItsSavedState) {
  // The worker renders ahead while the song plays and saves the synth's
  // state at every position's start; a step back then loads one instead
  // of rendering from the song's start, and plays the renderer's frames.
  const auto song = testing::playSong();
  PlaySession session(song, {});
  session.start();
  Device device(session);
  waitForSavedPositions(session, device, 5);
  EXPECT_GT(session.view().preparing.savedBytes, 0u);
  device.playUntil([&] { return session.playback().status().position == 2; });
  const std::uint64_t loadedBefore = session.view().preparing.statesLoaded;
  const std::size_t started = frameCount(device.stream);
  session.step(-1);  // back to position 1
  device.playUntil([&] { return session.playback().status().state == PlayState::kEnded; });
  EXPECT_EQ(session.view().preparing.statesLoaded, loadedBefore + 1);
  const std::vector<std::int16_t> whole = rendered(*song);
  const std::size_t silence = startOf(device.stream, 0, whole);
  const std::size_t before = sameFrames(device.stream, silence, whole);
  EXPECT_GE(silence + before, started);
  const std::vector<std::int16_t> fromOne = rendered(*song, positionPoint(1));
  EXPECT_EQ(sameFrames(device.stream, silence + before, fromOne), frameCount(fromOne));
}

TEST(PlaySession, TheLoopKeyRepeatsThePositionPlaying) {
  const auto song = testing::playSong();
  PlaySession session(song, {});
  session.start();
  Device device(session);
  device.playUntil([&] { return session.playback().status().position == 2; });
  session.toggleLoop();
  // Each repeat is a synth of its own: the fourth has begun once position 2
  // has been played through twice more.
  std::set<std::uint64_t> synths;
  device.playUntil([&] {
    synths.insert(session.playback().status().playing);
    return synths.size() >= 4;
  });
  session.toggleLoop();
  device.playUntil([&] { return session.playback().status().state == PlayState::kEnded; });
  // Up to the end of position 2, the song; then position 2 again (after
  // whatever silence waiting for its start took) at least twice, then the rest.
  const std::vector<std::int16_t> upToThree = rendered(*song, std::nullopt, positionPoint(3));
  const std::size_t silence = startOf(device.stream, 0, upToThree);
  ASSERT_EQ(sameFrames(device.stream, silence, upToThree), frameCount(upToThree));
  const std::vector<std::int16_t> two = rendered(*song, positionPoint(2), positionPoint(3));
  std::size_t at = silence + frameCount(upToThree);
  int repeats = 0;
  for (;;) {
    at = startOf(device.stream, at, two);
    if (sameFrames(device.stream, at, two) != frameCount(two)) break;
    at += frameCount(two);
    ++repeats;
  }
  EXPECT_GE(repeats, 2);
  const std::vector<std::int16_t> fromThree = rendered(*song, positionPoint(3));
  EXPECT_EQ(sameFrames(device.stream, at, fromThree), frameCount(fromThree)) << repeats << " repeats";
}

TEST(PlaySession, TheRangeRepeatsWithLoop) {
  const auto song = testing::playSong();
  PlaySession::Options options;
  options.start = positionPoint(1);
  options.end = testing::framePoint(60000);
  options.loop = true;
  PlaySession session(song, options);
  session.start();
  Device device(session);
  const std::vector<std::int16_t> range = rendered(*song, options.start, options.end);
  device.playUntil([&] { return frameCount(device.stream) > 8 * frameCount(range); });
  std::size_t at = 0;
  for (int round = 0; round < 3; ++round) {
    at = startOf(device.stream, at, range);
    ASSERT_EQ(sameFrames(device.stream, at, range), frameCount(range)) << "round " << round;
    at += frameCount(range);
  }
  EXPECT_FALSE(session.finished());
  session.quit();
  device.playUntil([&] { return session.finished(); });
}

TEST(PlaySession, AWatchedSourceSwitchesAtAPositionAndAMistakeKeepsItPlaying) {
  const fs::path dir = fs::temp_directory_path() / ("vellamorn-play-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  const fs::path path = dir / "watched.song";
  std::ofstream(path) << testing::kPlaySong;
  std::string error;
  const auto song = loadPlaySong(path.string(), 1, error);
  ASSERT_TRUE(song) << error;
  PlaySession::Options options;
  options.watch = true;
  PlaySession session(song, options);
  session.start();
  Device device(session);
  device.playUntil([&] { return session.playback().status().position == 1; });
  std::string changed = testing::kPlaySong;
  changed.replace(changed.find("waveform saw"), 12, "waveform sine");
  // A different size, so the change shows whatever the file system's clock.
  std::ofstream(path) << changed << "\n# changed\n";
  // The session looks at the file four times a second of the clock; this
  // device plays much faster than that.
  session.tick(std::chrono::steady_clock::now() + 1h);
  device.playUntil([&] { return session.playback().status().song == 2; });
  EXPECT_EQ(session.view().compile.compiles, 1u);
  EXPECT_TRUE(session.view().compile.ok);
  const std::int32_t switched = session.playback().status().position;

  std::ofstream(path) << changed << "\ninstrument 3 broken\n  voice 0 nothing\n";
  session.tick(std::chrono::steady_clock::now() + 2h);
  device.playUntil([&] { return session.view().compile.compiles == 2; });
  const PlayView v = session.view();
  EXPECT_FALSE(v.compile.ok);
  EXPECT_EQ(v.compile.error.rfind(path.string() + ":", 0), 0u) << v.compile.error;
  const std::int64_t frame = session.playback().status().frame;
  device.playUntil([&] { return session.playback().status().frame > frame + 10 * kBlockFrames; });
  EXPECT_EQ(session.playback().status().song, 2u);
  device.playUntil([&] { return session.playback().status().state == PlayState::kEnded; });

  // The old version up to the start of a position after the change, then
  // the new one from that position (or from its last, had the old one
  // reached the end of its own).
  const auto newer = testing::playSong(changed, 2);
  const std::vector<std::int16_t> old = rendered(*song);
  const std::size_t silence = startOf(device.stream, 0, old);
  const std::size_t kept = sameFrames(device.stream, silence, old);
  std::int32_t at = -1;
  for (std::int32_t t = 1; t <= song->song.orderPositions; ++t) {
    if (frameCount(rendered(*song, std::nullopt, positionPoint(t))) == kept) at = t;
  }
  ASSERT_GE(at, 2) << kept << " frames of the old version";
  EXPECT_EQ(switched, std::min(at, song->song.orderPositions - 1));
  const std::vector<std::int16_t> fresh = rendered(*newer, positionPoint(switched));
  EXPECT_EQ(sameFrames(device.stream, silence + kept, fresh), frameCount(fresh));
  fs::remove_all(dir);
}

// A copy of the test song in a directory of its own, loaded as the
// session's first version; the directory goes with it.
struct SourceCopy {
  explicit SourceCopy(const std::string& name)
      : dir(fs::temp_directory_path() / ("vellamorn-" + name + "-" + std::to_string(::getpid()))),
        path(dir / "watched.song") {
    fs::create_directories(dir);
    std::ofstream(path) << testing::kPlaySong;
    std::string error;
    song = loadPlaySong(path.string(), 1, error);
    EXPECT_TRUE(song) << error;
  }
  ~SourceCopy() { fs::remove_all(dir); }
  fs::path dir;
  fs::path path;
  std::shared_ptr<const PlaySong> song;
};

#if defined(__linux__)
// Resident memory of this process, bytes.
std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0;
  std::size_t resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}
#endif

TEST(PlaySession, AHundredVersionsKeepTheSavedStatesAndMemoryOfOne) {
  // Each version played drops the states and synths of the one before, so
  // a long session of edits (here looping, as --loop plays) stays the size
  // of one version's.
#if defined(_WIN32)
  // The live player is not built for Windows, and under wine a file saved
  // a hundred times in quick succession is not seen to change each time.
  GTEST_SKIP() << "no live player on Windows";
#endif
  const SourceCopy source("reload-test");
  const fs::path& path = source.path;
  const auto& song = source.song;
  ASSERT_TRUE(song);
  PlaySession::Options options;
  options.watch = true;
  options.loop = true;
  options.end = positionPoint(1);  // each version takes over at the next round of position 0
  PlaySession session(song, options);
  session.start();
  Device device(session);
  waitForSavedPositions(session, device, 5);
  const std::size_t oneVersion = session.view().preparing.savedBytes;
  [[maybe_unused]] std::size_t residentAfterFirst = 0;
  for (int version = 2; version <= 101; ++version) {
    std::string text = testing::kPlaySong;
    text.replace(text.find("gain -10"), 8, version % 2 ? "gain -11" : "gain -10");
    // Each version a size other than the last one's, so that the change
    // shows even within one tick of the file system's clock.
    std::ofstream(path) << text << "\n# version " << version << std::string(1 + version % 2, '.') << "\n";
    session.tick(std::chrono::steady_clock::now() + std::chrono::hours(version));
    device.playUntil([&] { return session.playback().status().song == static_cast<std::uint64_t>(version); });
#if defined(__linux__)
    if (version == 2) residentAfterFirst = residentBytes();
#endif
    // The stream it plays is not kept: only the last pulls matter here.
    device.stream.clear();
  }
  // At most one version's states are kept, however many came before.
  EXPECT_LE(session.view().preparing.savedBytes, oneVersion + oneVersion / 2);
#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__)
  // (The address sanitizer holds freed memory back for a while.)
  EXPECT_LT(residentBytes(), residentAfterFirst + (std::size_t{64} << 20));
#endif
}

TEST(PlaySong, PositionsPlayedAlikeAreThoseBeforeTheFirstChangeThatLeavesTheInstrumentsBe) {
  const auto version = [](const std::string& text) {
    return playSongFrom(compileSong(text, "v.song"), "v.song", 1);
  };
  const std::string base = testing::kPlaySong;
  const auto edited = [&](const std::string& from, const std::string& to) {
    std::string text = base;
    text.replace(text.find(from), from.size(), to);
    return text;
  };
  const auto original = version(base);
  const struct {
    std::string text;
    std::int32_t alike;
  } cases[] = {
      {base, 5},
      {edited("     0 F-2", "     0 G-2"), 2},                    // the bass's pattern at positions 2 and 3
      {edited("  order 5 6 5 6 5", "  order 5 6 5 6 6"), 4},       // the last position's pattern
      {edited("     0 C-4\n", "     0 C-4 90\n"), 0},            // the very first note
      {edited("gain -10", "gain -11"), 0},                        // an instrument
      {edited("tempo 427", "tempo 428"), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.alike);
    EXPECT_EQ(positionsPlayedAlike(*original, *version(c.text)), c.alike);
  }
  // The built-in song, which has no source, shares nothing.
  EXPECT_EQ(positionsPlayedAlike(*testing::playSong(base), *original), 0);
}

TEST(PlaySession, AnEditOfLaterNotesKeepsTheStatesSavedBeforeIt) {
  // The bass's second pattern plays at positions 2 and 3: a new version
  // with another note there plays as the old one up to position 2, so the
  // states saved up to there serve it, and it is heard from its switch as a
  // render of the new version writes it.
  const SourceCopy source("notes-test");
  const fs::path& path = source.path;
  const auto& song = source.song;
  ASSERT_TRUE(song);
  PlaySession::Options options;
  options.watch = true;
  PlaySession session(song, options);
  session.start();
  Device device(session);
  waitForSavedPositions(session, device, 5);
  device.playUntil([&] { return session.playback().status().position == 1; });
  std::string changed = testing::kPlaySong;
  const std::string bassNote = "     0 F-2\n    12 off F-2";
  changed.replace(changed.find(bassNote), bassNote.size(), "     0 G-2\n    12 off G-2");
  const auto newer = testing::playSong(changed, 2);
  // Another size too, so that the change shows whatever the clock of the
  // file system.
  std::ofstream(path) << changed << "\n# edited\n";
  const std::uint64_t loadedBefore = session.view().preparing.statesLoaded;
  session.tick(std::chrono::steady_clock::now() + 1h);
  device.playUntil([&] { return session.playback().status().song == 2; });
  // Position 2, or 3 on a machine so busy that 1 ended before the new
  // version was compiled: both start from the state saved at 2.
  const std::int32_t switched = session.playback().status().position;
  EXPECT_TRUE(switched == 2 || switched == 3) << switched;
  EXPECT_EQ(session.view().preparing.statesLoaded, loadedBefore + 1);
  device.playUntil([&] { return session.playback().status().state == PlayState::kEnded; });
  // The old version up to where the switch position begins (the new bass
  // note may round to the old samples for a few frames), then the new one.
  const std::vector<std::int16_t> old = rendered(*song);
  const std::size_t silence = startOf(device.stream, 0, old);
  const std::size_t kept = frameCount(rendered(*song, std::nullopt, positionPoint(switched)));
  EXPECT_GE(sameFrames(device.stream, silence, old), kept);
  const std::vector<std::int16_t> fresh = rendered(*newer, positionPoint(switched));
  EXPECT_EQ(sameFrames(device.stream, silence + kept, fresh), frameCount(fresh));
}

TEST(PlaySession, ASaveBetweenTheFirstCompileAndThePlaybackIsAChange) {
  const fs::path dir = fs::temp_directory_path() /
                       ("vellamorn-play-early-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  const fs::path path = dir / "watched.song";
  std::ofstream(path) << testing::kPlaySong;
  std::string error;
  const auto song = loadPlaySong(path.string(), 1, error);
  ASSERT_TRUE(song) << error;
  // Saved again while the player was still starting.
  std::ofstream(path) << testing::kPlaySong << "\n# saved again\n";
  PlaySession::Options options;
  options.watch = true;
  PlaySession session(song, options);
  session.start();
  Device device(session);
  session.tick(std::chrono::steady_clock::now() + 1h);
  device.playUntil([&] { return session.view().compile.compiles == 1; });
  EXPECT_TRUE(session.view().compile.ok);
  session.quit();
  device.playUntil([&] { return session.finished(); });
  fs::remove_all(dir);
}

TEST(PlaySession, TheViewHoldsTheWarningsOfTheLatestVersionThatCompiled) {
  const fs::path dir = fs::temp_directory_path() /
                       ("vellamorn-play-warnings-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  const fs::path path = dir / "watched.song";
  std::ofstream(path) << testing::kPlaySong;
  std::string error;
  const auto song = loadPlaySong(path.string(), 1, error);
  ASSERT_TRUE(song) << error;
  PlaySession::Options options;
  options.watch = true;
  PlaySession session(song, options);
  session.start();
  Device device(session);
  EXPECT_TRUE(session.view().compile.warnings.empty());

  // Echoes that grow forever: the one warning, on the delay's line.
  std::string grows = testing::kPlaySong;
  const std::size_t at = grows.find("decayRate -30");
  grows.replace(at, 13, "decayRate 3");
  const std::string line = std::to_string(std::count(grows.begin(), grows.begin() + std::ptrdiff_t(at), '\n') + 1);
  std::ofstream(path) << grows;
  session.tick(std::chrono::steady_clock::now() + 1h);
  device.playUntil([&] { return session.view().compile.compiles == 1; });
  PlayView v = session.view();
  ASSERT_EQ(v.compile.warnings.size(), 1u);
  EXPECT_EQ(v.compile.warnings[0].rfind(path.string() + ":" + line + ": warning: channel 6 delay: decayRate 3", 0), 0u)
      << v.compile.warnings[0];

  // A version with a mistake leaves the warnings of the one that plays on.
  std::ofstream(path) << grows << "\ninstrument 3 broken\n  voice 0 nothing\n";
  session.tick(std::chrono::steady_clock::now() + 2h);
  device.playUntil([&] { return session.view().compile.compiles == 2; });
  v = session.view();
  EXPECT_FALSE(v.compile.ok);
  EXPECT_EQ(v.compile.warnings.size(), 1u);

  // A version without warnings clears them.
  std::ofstream(path) << testing::kPlaySong << "\n# fixed\n";
  session.tick(std::chrono::steady_clock::now() + 3h);
  device.playUntil([&] { return session.view().compile.compiles == 3; });
  v = session.view();
  EXPECT_TRUE(v.compile.ok);
  EXPECT_TRUE(v.compile.warnings.empty()) << v.compile.warnings[0];
  session.quit();
  device.playUntil([&] { return session.finished(); });
  fs::remove_all(dir);
}

TEST(PlaySession, AWatchedSourceGoneIsSaidAndTheFileBackIsANewVersion) {
  const fs::path dir = fs::temp_directory_path() /
                       ("vellamorn-play-gone-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::create_directories(dir);
  const fs::path path = dir / "watched.song";
  std::ofstream(path) << testing::kPlaySong;
  std::string error;
  const auto song = loadPlaySong(path.string(), 1, error);
  ASSERT_TRUE(song) << error;
  PlaySession::Options options;
  options.watch = true;
  PlaySession session(song, options);
  session.start();
  Device device(session);
  // Each look an hour after the last, past the quarter second between looks.
  int hours = 0;
  auto look = [&] { session.tick(std::chrono::steady_clock::now() + std::chrono::hours(++hours)); };

  struct Case {
    const char* what;
    void (*takeAway)(const fs::path&);
    WatchedSource said;
  };
  const Case cases[] = {
      {"deleted", [](const fs::path& p) { fs::remove(p); }, WatchedSource::kDeleted},
      {"a directory in its place",
       [](const fs::path& p) {
         fs::remove(p);
         fs::create_directory(p);
       },
       WatchedSource::kDirectory},
  };
  std::uint64_t compiles = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.takeAway(path);
    // Gone at one look is an editor half-way through a save: nothing said.
    look();
    EXPECT_EQ(session.view().source, WatchedSource::kFile);
    look();
    EXPECT_EQ(session.view().source, c.said);
    look();
    EXPECT_EQ(session.view().source, c.said);
    EXPECT_EQ(session.view().compile.compiles, compiles);
    // Back, the same text as before: still a new version, compiled and played.
    fs::remove_all(path);
    std::ofstream(path) << testing::kPlaySong;
    look();
    EXPECT_EQ(session.view().source, WatchedSource::kFile);
    device.playUntil([&] { return session.view().compile.compiles == compiles + 1; });
    ++compiles;
    EXPECT_TRUE(session.view().compile.ok) << session.view().compile.error;
  }
  // Gone for a single look, as when an editor deletes the file and renames
  // its new version into place: only the new version is seen.
  fs::remove(path);
  look();
  std::ofstream(path) << testing::kPlaySong << "\n# saved again\n";
  look();
  device.playUntil([&] { return session.view().compile.compiles == compiles + 1; });
  EXPECT_EQ(session.view().source, WatchedSource::kFile);
  session.quit();
  device.playUntil([&] { return session.finished(); });
  fs::remove_all(dir);
}

}  // namespace
}  // namespace vellamorn
