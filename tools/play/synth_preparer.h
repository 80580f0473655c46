// The live player's worker thread: it makes the synthesizers the audio side
// takes over. A seek, the start of a repeated part and a reloaded song each
// need the song rendered from its beginning up to some point (the renderer's
// rule for an excerpt); the worker renders silently, as fast as it can,
// while the audio thread goes on playing, and hands the
// result over through LivePlayback's handoff. It also compiles the song
// source again when asked (--watch) and destroys the synthesizers the audio
// side gives back.
//
// What it prepares follows from the requests (the latest seek, the loop
// mode, the latest song) and from what the audio side publishes (where it
// plays, what it holds): a seek first, then the start of the repeated part
// while one repeats, then a new version of the song, switched in where the
// playing one begins its next position.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "engine/shared_tables.h"
#include "tools/play/live_playback.h"
#include "tools/play/play_song.h"
#include "tools/play/prepared_synth.h"
#include "tools/play/snapshot_store.h"
#include "tools/render/render_range.h"

namespace vellamorn {

class SynthPreparer {
 public:
  // Plays `song` (and the versions of its source compiled later) within the
  // range from `start` to `end` (either may be absent, as in the renderer).
  // Keeps saved states of the song's positions within `snapshotBudget`
  // bytes (see SnapshotStore).
  SynthPreparer(LivePlayback& playback, std::shared_ptr<const PlaySong> song, std::optional<SongPoint> start,
                std::optional<SongPoint> end, std::size_t snapshotBudget = SnapshotStore::kDefaultBudget);
  // Stops the thread and destroys what it holds.
  ~SynthPreparer();
  SynthPreparer(const SynthPreparer&) = delete;
  SynthPreparer& operator=(const SynthPreparer&) = delete;

  void start();

  // ---- The control thread.
  // Prepares a seek to `target`, answering request `generation` (the
  // control also tells LivePlayback::requestSeek).
  void seek(SongPoint target, std::uint32_t generation);
  // Keeps the start of the repeated part ready while one repeats.
  void setLoop(LoopMode mode);
  // Compiles the song's source again; a version that compiles becomes the
  // song from then on, one that does not leaves it as it is.
  void recompile();

  // What is being prepared, for the view.
  struct Progress {
    bool active = false;
    PreparedSynth::Use use = PreparedSynth::Use::kSeek;
    std::int32_t position = 0;  // the position it is rendering towards
    bool building = false;      // building the instruments, before any rendering
    float fraction = 0.0f;      // of the way there, by the song's nominal timing
    // The latest version's saved states, and how many synths were put where
    // one stood instead of being rendered from the song's start.
    std::int32_t savedPositions = 0;
    std::size_t savedBytes = 0;
    std::uint64_t statesLoaded = 0;
  };
  Progress progress() const;

  // The last compile of the source.
  struct CompileStatus {
    std::uint64_t compiles = 0;  // how many there have been (not counting the first)
    bool ok = true;
    std::string error;           // "file:line: what is wrong" when not ok
    std::uint64_t latestSong = 0;
    std::vector<std::string> warnings;  // the latest song's, "file:line: warning: ..."
  };
  CompileStatus compileStatus() const;

  // The song of this serial while anything may still play it (null for one
  // long gone).
  std::shared_ptr<const PlaySong> song(std::uint64_t serial) const;
  // A seek that could not be prepared (a start beyond the song's end), in
  // the renderer's words; empty while there is none.
  std::string failure() const;
  // The saved states of the latest version, for the view and measurements.
  std::int32_t snapshotCount() const { return snapshots_.count(); }
  std::size_t snapshotBytes() const { return snapshots_.bytes(); }

 private:
  // What to prepare next: a synth of `song` up to `target`, for `use`.
  struct Plan {
    PreparedSynth::Use use = PreparedSynth::Use::kSeek;
    std::shared_ptr<const PlaySong> song;
    SongPoint target;
    std::optional<SongPoint> rangeStart;  // where the frames it plays start being heard
    std::uint32_t generation = 0;
    LoopMode loop = LoopMode::kOff;
    std::int32_t switchAt = 0;
    bool sameAs(const Plan& other) const;
  };

  void run();
  std::optional<Plan> decide(const LivePlayback::Status& status);
  bool satisfied(const Plan& plan, const LivePlayback::Status& status) const;
  void prepare(Plan plan);
  void compileNow();
  void collectReturned();
  std::unique_ptr<PreparedSynth> fresh(const Plan& plan);
  // A synth of `song` to load a state into: the one the audio side gave
  // back last, else the scout, else a new one.
  std::unique_ptr<PreparedSynth> loadable(const std::shared_ptr<const PlaySong>& song);
  // Saves the synth's state when it stands at the start of a position that
  // has none yet (the latest version only).
  void noteSnapshot(const PreparedSynth& work);
  // Renders the scout a few blocks further through the latest version,
  // saving states on the way; false when there is nothing to do.
  bool scoutAhead();
  // The latest version's states and the synths kept for them, from scratch
  // when the version changed.
  void followLatest();
  static bool reusable(const PreparedSynth& work, const Plan& plan);
  static bool reached(const PreparedSynth& work, const SongPoint& target);
  void showProgress(std::int64_t frame, const Plan& plan);

  LivePlayback& playback_;
  const std::optional<SongPoint> start_;
  const std::optional<SongPoint> end_;
  // Every synth reads them; they outlive every synth.
  std::unique_ptr<SharedTables> tables_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  // Requests, under mutex_.
  bool stop_ = false;
  bool compileRequested_ = false;
  std::uint32_t seekGeneration_ = 0;
  SongPoint seekTarget_;
  std::uint32_t failedSeek_ = 0;
  std::string failure_;
  LoopMode loop_ = LoopMode::kOff;
  std::shared_ptr<const PlaySong> latest_;
  std::map<std::uint64_t, std::shared_ptr<const PlaySong>> songs_;
  CompileStatus compileStatus_;

  // The worker's own.
  std::unique_ptr<PreparedSynth> spare_;  // rendered part of the way, for a later plan
  // The latest version's saved states, the synth that renders ahead through
  // it to save them while nothing else is asked for, and a synth the audio
  // side gave back, kept to load a state into.
  SnapshotStore snapshots_;
  std::uint64_t snapshotSong_ = 0;
  std::shared_ptr<const PlaySong> snapshotPlaySong_;  // the version they are of
  std::unique_ptr<PreparedSynth> scout_;
  std::unique_ptr<PreparedSynth> idle_;
  // Where the scout stood when a request took its synth, if that is further
  // than the furthest saved state: it goes on from there.
  std::unique_ptr<SnapshotStore::Snapshot> scoutResume_;
  bool scoutDone_ = false;   // it reached the song's end or the budget
  bool scoutBuilt_ = false;  // a synth was built for it (once per version)
  std::optional<Plan> placed_;            // the last plan offered
  std::uint64_t placedId_ = 0;
  std::uint64_t nextId_ = 0;
  std::thread thread_;

  // Published for the view.
  std::atomic<bool> progressActive_{false};
  std::atomic<PreparedSynth::Use> progressUse_{PreparedSynth::Use::kSeek};
  std::atomic<std::int32_t> progressPosition_{0};
  std::atomic<float> progressFraction_{0.0f};
  std::atomic<bool> progressBuilding_{false};
  std::atomic<std::uint64_t> statesLoaded_{0};
};

}  // namespace vellamorn
