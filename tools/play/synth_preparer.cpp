#include "tools/play/synth_preparer.h"

#include <algorithm>
#include <chrono>

#include "song/device_catalog.h"

namespace vellamorn {

namespace {

// Blocks rendered between two looks at the requests: a few milliseconds.
constexpr int kChunkBlocks = 16;
// Requests wake the worker at once; the audio side's progress is looked at
// 40 times a second.
constexpr auto kIdleWait = std::chrono::milliseconds(25);
constexpr auto kHandoffWait = std::chrono::milliseconds(1);

bool samePoint(const std::optional<SongPoint>& a, const std::optional<SongPoint>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || (a->kind == b->kind && a->value == b->value);
}

// Puts the synth where the saved state stood.
void loadSnapshot(PreparedSynth& work, const SnapshotStore::Snapshot& from) {
  StateArchive reader = *from.state;
  reader.beginLoad();
  work.synth->state(reader);
  work.nextFrame = from.frame;
}

}  // namespace

bool SynthPreparer::Plan::sameAs(const Plan& other) const {
  return use == other.use && song->serial == other.song->serial && samePoint(target, other.target) &&
         samePoint(rangeStart, other.rangeStart) && generation == other.generation && loop == other.loop &&
         switchAt == other.switchAt;
}

SynthPreparer::SynthPreparer(LivePlayback& playback, std::shared_ptr<const PlaySong> song,
                             std::optional<SongPoint> start, std::optional<SongPoint> end, std::size_t snapshotBudget)
    : playback_(playback),
      start_(start),
      end_(end),
      tables_(std::make_unique<SharedTables>()),
      snapshots_(snapshotBudget),
      snapshotSong_(song->serial),
      snapshotPlaySong_(song) {
  compileStatus_.latestSong = song->serial;
  compileStatus_.warnings = song->warnings;
  songs_[song->serial] = song;
  latest_ = std::move(song);
}

SynthPreparer::~SynthPreparer() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

void SynthPreparer::start() { thread_ = std::thread([this] { run(); }); }

void SynthPreparer::seek(SongPoint target, std::uint32_t generation) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    seekTarget_ = target;
    seekGeneration_ = generation;
  }
  wake_.notify_all();
}

void SynthPreparer::setLoop(LoopMode mode) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    loop_ = mode;
  }
  wake_.notify_all();
}

void SynthPreparer::recompile() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    compileRequested_ = true;
  }
  wake_.notify_all();
}

SynthPreparer::Progress SynthPreparer::progress() const {
  Progress p;
  p.active = progressActive_.load(std::memory_order_relaxed);
  p.use = progressUse_.load(std::memory_order_relaxed);
  p.position = progressPosition_.load(std::memory_order_relaxed);
  p.fraction = progressFraction_.load(std::memory_order_relaxed);
  p.building = progressBuilding_.load(std::memory_order_relaxed);
  p.savedPositions = snapshots_.count();
  p.savedBytes = snapshots_.bytes();
  p.statesLoaded = statesLoaded_.load(std::memory_order_relaxed);
  return p;
}

SynthPreparer::CompileStatus SynthPreparer::compileStatus() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return compileStatus_;
}

std::shared_ptr<const PlaySong> SynthPreparer::song(std::uint64_t serial) const {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto found = songs_.find(serial);
  return found == songs_.end() ? nullptr : found->second;
}

std::string SynthPreparer::failure() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return failure_;
}

void SynthPreparer::run() {
  for (;;) {
    collectReturned();
    std::optional<Plan> plan;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      if (stop_) break;
      if (compileRequested_) {
        compileRequested_ = false;
        lock.unlock();
        compileNow();
        continue;
      }
      const LivePlayback::Status status = playback_.status();
      // Songs older than the one playing are played by nothing any more.
      for (auto it = songs_.begin(); it != songs_.end();) {
        it = it->first < status.song && it->first != latest_->serial ? songs_.erase(it) : std::next(it);
      }
      plan = decide(status);
      if (!plan || satisfied(*plan, status)) {
        progressActive_.store(false, std::memory_order_relaxed);
        // Nothing asked for: render ahead and save states, a few blocks at
        // a time between looks at the requests.
        if (!scoutDone_ && status.state != PlayState::kStarting) {
          lock.unlock();
          if (scoutAhead()) continue;
          lock.lock();
        }
        wake_.wait_for(lock, kIdleWait);
        continue;
      }
    }
    prepare(std::move(*plan));
  }
  progressActive_.store(false, std::memory_order_relaxed);
  spare_.reset();
  scout_.reset();
  idle_.reset();
}

std::optional<SynthPreparer::Plan> SynthPreparer::decide(const LivePlayback::Status& status) {
  Plan plan;
  plan.song = latest_;
  if (seekGeneration_ != 0 && seekGeneration_ != status.servedSeek && seekGeneration_ != failedSeek_) {
    plan.use = PreparedSynth::Use::kSeek;
    plan.target = seekTarget_;
    plan.rangeStart = seekTarget_;
    plan.generation = seekGeneration_;
    return plan;
  }
  if (status.state == PlayState::kStarting) return std::nullopt;
  const std::int32_t last = latest_->song.orderPositions - 1;
  if (loop_ != LoopMode::kOff) {
    plan.use = PreparedSynth::Use::kLoop;
    plan.loop = loop_;
    plan.target = loop_ == LoopMode::kPosition ? SongPoint{SongPoint::Kind::kPosition, std::min(status.position, last)}
                                               : start_.value_or(SongPoint{SongPoint::Kind::kPosition, 0});
    plan.rangeStart = plan.target;
    return plan;
  }
  if (latest_->serial != status.song && (status.state == PlayState::kPlaying || status.state == PlayState::kPaused)) {
    // The new version takes over where the playing one begins its next
    // position, at that position (or its own last, if it has fewer).
    plan.use = PreparedSynth::Use::kReload;
    plan.switchAt = status.position + 1;
    plan.target = SongPoint{SongPoint::Kind::kPosition, std::min(plan.switchAt, last)};
    return plan;
  }
  return std::nullopt;
}

bool SynthPreparer::satisfied(const Plan& plan, const LivePlayback::Status& status) const {
  if (!placed_ || !placed_->sameAs(plan)) return false;
  // Only this thread fills the handoff: while it is full, it holds the last
  // synth placed.
  if (playback_.offerWaiting()) return true;
  switch (plan.use) {
    case PreparedSynth::Use::kLoop:
      return status.heldLoop == placedId_;
    case PreparedSynth::Use::kReload:
      return status.heldReload == placedId_;
    case PreparedSynth::Use::kSeek:
      break;
  }
  return false;
}

bool SynthPreparer::reached(const PreparedSynth& work, const SongPoint& target) {
  if (target.kind == SongPoint::Kind::kPosition) {
    return work.synth->sequencer().positionAfterNextStep() >= target.value;
  }
  return work.nextFrame + kBlockFrames > target.value;
}

bool SynthPreparer::reusable(const PreparedSynth& work, const Plan& plan) {
  if (work.song->serial != plan.song->serial) return false;
  if (plan.target.kind == SongPoint::Kind::kPosition) {
    return work.nextFrame == 0 || work.synth->sequencer().songPosition < plan.target.value;
  }
  return work.nextFrame <= plan.target.value;
}

std::unique_ptr<PreparedSynth> SynthPreparer::fresh(const Plan& plan) {
  auto work = std::make_unique<PreparedSynth>();
  work->song = plan.song;
  work->synth = std::make_unique<Synth>(plan.song->song, plan.song->patch, builtinDevices(), *tables_);
  work->synth->startUp();
  return work;
}

void SynthPreparer::showProgress(std::int64_t frame, const Plan& plan) {
  const bool toPosition = plan.target.kind == SongPoint::Kind::kPosition;
  const double goal = toPosition ? double(plan.song->nominalFrame(static_cast<std::int32_t>(plan.target.value)))
                                 : double(plan.target.value);
  progressUse_.store(plan.use, std::memory_order_relaxed);
  // A time is shown as the position it falls in, by the song's nominal timing.
  std::int32_t position = toPosition ? static_cast<std::int32_t>(plan.target.value) : 0;
  while (!toPosition && position + 1 < plan.song->song.orderPositions &&
         plan.song->nominalFrame(position + 1) <= plan.target.value) {
    ++position;
  }
  progressPosition_.store(position, std::memory_order_relaxed);
  progressFraction_.store(goal > 0 ? static_cast<float>(std::min(1.0, double(frame) / goal)) : 1.0f,
                          std::memory_order_relaxed);
  progressActive_.store(true, std::memory_order_relaxed);
}

void SynthPreparer::prepare(Plan plan) {
  followLatest();
  // The nearest saved state before the target, unless the spare is already
  // further on its way there.
  const SnapshotStore::Snapshot* from = nullptr;
  if (plan.song->serial == snapshotSong_) {
    from = plan.target.kind == SongPoint::Kind::kPosition
               ? snapshots_.atOrBefore(static_cast<std::int32_t>(plan.target.value))
               : snapshots_.atOrBeforeFrame(plan.target.value);
  }
  std::unique_ptr<PreparedSynth> work;
  if (spare_ && reusable(*spare_, plan) && (!from || spare_->nextFrame >= from->frame)) {
    work = std::move(spare_);
  } else if (from) {
    spare_.reset();
    work = loadable(plan.song);
    loadSnapshot(*work, *from);
    statesLoaded_.fetch_add(1, std::memory_order_relaxed);
  } else {
    spare_.reset();
    showProgress(0, plan);
    progressBuilding_.store(true, std::memory_order_relaxed);
    work = fresh(plan);
    progressBuilding_.store(false, std::memory_order_relaxed);
  }
  // Render towards the target, looking at the requests between chunks: a
  // plan that changes on the way keeps the work if it can still use it.
  for (;;) {
    for (int i = 0; i < kChunkBlocks && !reached(*work, plan.target); ++i) {
      // The renderer's end: after a block past which the song does not go on.
      if (work->nextFrame > 0 && !work->synth->keepPlaying()) {
        std::lock_guard<std::mutex> lock(mutex_);
        if (plan.use == PreparedSynth::Use::kSeek) {
          failedSeek_ = plan.generation;
          failure_ = songTime(work->nextFrame, true);
        }
        progressActive_.store(false, std::memory_order_relaxed);
        return;
      }
      noteSnapshot(*work);
      work->synth->renderMix();
      work->nextFrame += kBlockFrames;
    }
    showProgress(work->nextFrame, plan);
    if (reached(*work, plan.target)) break;
    collectReturned();
    std::lock_guard<std::mutex> lock(mutex_);
    const std::optional<Plan> now = stop_ || compileRequested_ ? std::nullopt : decide(playback_.status());
    if (!now || !now->sameAs(plan)) {
      if (now && reusable(*work, *now)) {
        plan = *now;
        continue;
      }
      spare_ = std::move(work);
      return;
    }
  }
  noteSnapshot(*work);
  work->use = plan.use;
  work->generation = plan.generation;
  work->loop = plan.loop;
  work->switchAt = plan.switchAt;
  work->range = RenderRange(plan.rangeStart, end_);
  work->startPosition = work->synth->sequencer().positionAfterNextStep();
  work->id = ++nextId_;
  // The handoff empties at the audio side's next block; meanwhile the plan
  // may change again.
  while (!playback_.offer(work.get())) {
    std::this_thread::sleep_for(kHandoffWait);
    std::lock_guard<std::mutex> lock(mutex_);
    const std::optional<Plan> now = stop_ ? std::nullopt : decide(playback_.status());
    if (!now || !now->sameAs(plan)) {
      spare_ = std::move(work);
      return;
    }
  }
  placed_ = plan;
  placedId_ = work->id;
  work.release();
}

void SynthPreparer::compileNow() {
  std::string path;
  std::uint64_t serial = 0;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    path = latest_->path;
    serial = std::prev(songs_.end())->first + 1;
  }
  if (path.empty()) return;
  std::string error;
  std::shared_ptr<const PlaySong> song = loadPlaySong(path, serial, error);
  std::lock_guard<std::mutex> lock(mutex_);
  ++compileStatus_.compiles;
  compileStatus_.ok = song != nullptr;
  compileStatus_.error = error;
  if (song) {
    compileStatus_.latestSong = song->serial;
    compileStatus_.warnings = song->warnings;
    songs_[song->serial] = song;
    latest_ = std::move(song);
  }
}

void SynthPreparer::collectReturned() {
  while (PreparedSynth* done = playback_.takeReturned()) {
    std::unique_ptr<PreparedSynth> owned(done);
    std::lock_guard<std::mutex> lock(mutex_);
    if (owned->song != latest_) continue;
    // One the audio side played wrote into its buffers and mixed its
    // channels: from here on it renders for nobody.
    owned->synth->captureChannels(nullptr);
    owned->synth->setMixChannels(kAllChannels);
    // A new version that missed its moment can go on to the next one; any
    // other can load a saved state for the next seek, with no new start-up.
    if (!spare_ && owned->use == PreparedSynth::Use::kReload) {
      spare_ = std::move(owned);
    } else if (!idle_) {
      idle_ = std::move(owned);
    }
  }
}

void SynthPreparer::followLatest() {
  std::shared_ptr<const PlaySong> latest;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    latest = latest_;
  }
  if (latest->serial == snapshotSong_) return;
  // A new version that plays as the old one up to a position (an edit of
  // the notes later on) keeps the states saved up to there, and the synths
  // kept to load them into play the new version's tables; anything else
  // starts afresh.
  const std::int32_t alike = snapshotPlaySong_ ? positionsPlayedAlike(*snapshotPlaySong_, *latest) : 0;
  snapshots_.keepOnly(1, alike);
  if (scout_ && !idle_) idle_ = std::move(scout_);
  scout_.reset();
  if (idle_ && (alike == 0 || idle_->song != snapshotPlaySong_)) idle_.reset();
  if (idle_) {
    idle_->synth->replaceSong(latest->song, latest->patch);
    idle_->song = latest;
  }
  scoutResume_.reset();
  scoutDone_ = false;
  scoutBuilt_ = false;
  snapshotSong_ = latest->serial;
  snapshotPlaySong_ = std::move(latest);
}

std::unique_ptr<PreparedSynth> SynthPreparer::loadable(const std::shared_ptr<const PlaySong>& song) {
  std::unique_ptr<PreparedSynth> work;
  if (idle_ && idle_->song == song) {
    work = std::move(idle_);
  } else if (scout_ && scout_->song == song) {
    // The scout's way so far is kept, to go on from once a synth is free.
    scoutResume_ = std::make_unique<SnapshotStore::Snapshot>();
    auto state = std::make_shared<StateArchive>();
    state->beginSave();
    scout_->synth->state(*state);
    scoutResume_->frame = scout_->nextFrame;
    scoutResume_->state = std::move(state);
    work = std::move(scout_);
  } else {
    Plan plan;
    plan.song = song;
    progressBuilding_.store(true, std::memory_order_relaxed);
    work = fresh(plan);
    progressBuilding_.store(false, std::memory_order_relaxed);
  }
  // What it was prepared for last is no longer true.
  std::unique_ptr<PreparedSynth> clean = std::make_unique<PreparedSynth>();
  clean->song = work->song;
  clean->synth = std::move(work->synth);
  return clean;
}

void SynthPreparer::noteSnapshot(const PreparedSynth& work) {
  if (work.song->serial != snapshotSong_ || scoutDone_) return;
  const Sequencer& sequencer = work.synth->sequencer();
  // At the start of a position: the next block begins it.
  const std::int32_t next = sequencer.positionAfterNextStep();
  const bool atStart = work.nextFrame == 0 ? next == 0 : next == sequencer.songPosition + 1;
  if (!atStart || next >= work.song->song.orderPositions || snapshots_.has(next)) return;
  auto state = std::make_shared<StateArchive>();
  state->beginSave();
  work.synth->state(*state);
  state->shrink();
  // Past the budget nothing more is kept, and the scout stops.
  if (!snapshots_.keep(next, work.nextFrame, std::move(state))) scoutDone_ = true;
}

bool SynthPreparer::scoutAhead() {
  followLatest();
  if (scoutDone_) return false;
  std::shared_ptr<const PlaySong> song;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    song = latest_;
  }
  if (!scout_) {
    // It goes on from the furthest state saved, in the synth the audio side
    // gave back last; a synth is built for it only once per version, since
    // one taken by a seek is soon replaced by the one the seek replaced.
    const SnapshotStore::Snapshot* from = snapshots_.furthest();
    if (scoutResume_ && (!from || scoutResume_->frame > from->frame)) from = scoutResume_.get();
    if (idle_ && from) {
      scout_ = loadable(song);
      loadSnapshot(*scout_, *from);
    } else if (!scoutBuilt_) {
      Plan plan;
      plan.song = song;
      scout_ = fresh(plan);
      if (from) loadSnapshot(*scout_, *from);
    } else {
      return false;
    }
    scoutBuilt_ = true;
    scoutResume_.reset();
  }
  for (int i = 0; i < kChunkBlocks && !scoutDone_; ++i) {
    noteSnapshot(*scout_);
    if (scout_->nextFrame > 0 && !scout_->synth->keepPlaying()) {
      scoutDone_ = true;
      break;
    }
    scout_->synth->renderMix();
    scout_->nextFrame += kBlockFrames;
  }
  return true;
}

}  // namespace vellamorn
