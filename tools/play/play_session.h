// The live player's control side: what the keys and the song file ask for,
// turned into requests to the audio side (LivePlayback) and the worker
// (SynthPreparer), and what the view shows, gathered into one snapshot.
// Everything here runs on the control thread (the view's), which may lock
// and allocate; the audio thread only ever sees atomics.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tools/play/level_meters.h"
#include "tools/play/live_playback.h"
#include "tools/play/play_keys.h"
#include "tools/play/play_song.h"
#include "tools/play/synth_preparer.h"
#include "tools/render/render_range.h"

namespace vellamorn {

// The position a step from `base` by `delta` lands on among `positions`:
// nothing when it would leave the song forward; back from the first
// position it starts that position again.
std::optional<std::int32_t> stepTarget(std::int32_t base, int delta, std::int32_t positions);

// What the watched source is, as last looked at: a file, or gone (deleted,
// or a directory in its place) while the last version plays on.
enum class WatchedSource { kFile, kDeleted, kDirectory };

// Everything the view draws, as it stands at one moment.
struct PlayView {
  std::string name;
  std::string credits;
  std::vector<std::string> creditLines;  // shown under the first line where there is room
  ChannelLabels labels;
  std::uint32_t instruments = 0;
  std::int32_t positions = 0;
  std::int32_t rowsPerPattern = 0;
  float tempo = 0.0f;

  PlayState state = PlayState::kStarting;
  bool quitting = false;
  std::int32_t position = 0;
  std::int32_t row = 0;
  std::int64_t frame = 0;
  std::int64_t totalFrames = 0;
  LoopMode loop = LoopMode::kOff;

  std::uint32_t muted = 0;
  std::uint32_t soloed = 0;
  bool soloNext = false;  // 's' was pressed: the next channel key solos
  std::array<LevelMeters::Level, kChannelCount> channels{};
  LevelMeters::Level mix;

  // A synth being prepared: a seek's, a repeated part's, a new version's.
  SynthPreparer::Progress preparing;
  bool reloadWaiting = false;  // a new version waits for the next position

  bool watching = false;
  std::string watchedFile;
  std::string watchedPath;  // as given on the command line, as the compiler's messages name it
  WatchedSource source = WatchedSource::kFile;
  // The last compile, with the warnings of the latest version that compiled
  // (the one playing, or about to).
  SynthPreparer::CompileStatus compile;
};

class PlaySession {
 public:
  struct Options {
    std::optional<SongPoint> start;
    std::optional<SongPoint> end;
    bool loop = false;   // repeat the range (--loop)
    bool watch = false;  // compile the source again when it changes (--watch)
    std::uint32_t muted = 0;
    std::uint32_t soloed = 0;
    std::size_t snapshotBudget = SnapshotStore::kDefaultBudget;  // bytes of saved states (--snapshot-memory)
  };

  PlaySession(std::shared_ptr<const PlaySong> song, Options options);
  ~PlaySession();

  // Starts preparing the first synth: from the start of the range.
  void start();
  // The audio side, for the sound device to pull from.
  LivePlayback& playback() { return *playback_; }
  // Whether the first synth is ready to play; a start beyond the song's end
  // fails, with the song's length (m:ss.fff) in `songLength`.
  enum class Readiness { kPreparing, kReady, kFailed };
  Readiness readiness(std::string& songLength) const;

  void handle(const KeyCommand& command);
  void togglePause();
  void step(int delta);
  void toStart();
  void toggleMute(int channel);
  void toggleSolo(int channel);
  void hearAll();
  void toggleLoop();
  void quit();

  // Called regularly by the control thread: looks at the song file (every
  // quarter of a second) and notices changes.
  void tick(std::chrono::steady_clock::time_point now);
  // Playback is over: faded out after quit, or ended without --watch.
  bool finished() const;
  bool quitting() const { return quitting_; }

  PlayView view() const;

 private:
  void seekTo(SongPoint target);
  void applyLoop();
  void applyHeard();

  Options options_;
  std::shared_ptr<const PlaySong> firstSong_;
  std::unique_ptr<LivePlayback> playback_;
  std::unique_ptr<SynthPreparer> preparer_;
  std::uint32_t muted_ = 0;
  std::uint32_t soloed_ = 0;
  bool soloNext_ = false;
  bool paused_ = false;
  bool positionLoop_ = false;
  bool quitting_ = false;
  std::uint32_t seekGeneration_ = 0;
  std::int32_t seekPosition_ = 0;  // where the latest seek goes, while it is pending

  // The watched source: its time and size when last looked at.
  std::chrono::steady_clock::time_point nextLook_{};
  std::optional<std::filesystem::file_time_type> seenTime_;
  std::uintmax_t seenSize_ = 0;
  // Whether it is there: `source_` as told, `lastSeen_` as the latest look
  // found it (a file gone for one look only is an editor saving).
  WatchedSource source_ = WatchedSource::kFile;
  WatchedSource lastSeen_ = WatchedSource::kFile;
};

}  // namespace vellamorn
