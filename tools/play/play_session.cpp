/*
 * Runs the control side of live playback. Key commands become requests to the `LivePlayback` held
 * here and to the worker's `SynthPreparer`. Every seek carries a new generation, so the audio side
 * takes only the latest. `tick` polls the watched source and asks for a recompile when its time or
 * size changes. `view` builds the display state from the published `Status` and from the preparer.
 * `start` must come after construction so the first seek is queued before the worker runs.
 */
#include "tools/play/play_session.h"

#include <algorithm>
#include <system_error>

#include "tools/render/channel_selection.h"

namespace vellamorn {

namespace {
// The watched file is looked at no more than four times a second.
constexpr auto kLookEvery = std::chrono::milliseconds(250);
}  // namespace

// Clamps both the base and the target into [0, positions − 1]. A forward step that cannot move
// gives nothing, while a backward step at 0 restarts position 0. Example: with 10 positions, base
// 9 and +1 gives none, and base 0 and −1 gives 0.
std::optional<std::int32_t> stepTarget(std::int32_t base, int delta, std::int32_t positions) {
  const std::int32_t last = std::max(0, positions - 1);
  base = std::clamp(base, 0, last);
  const std::int32_t target = std::clamp(base + delta, 0, last);
  if (delta > 0 && target == base) return std::nullopt;
  return target;
}

PlaySession::PlaySession(std::shared_ptr<const PlaySong> song, Options options)
    : options_(options), firstSong_(song), playback_(std::make_unique<LivePlayback>()) {
  // Mutes, solos and the loop mode are applied here so that the first block played already honours
  // them.
  preparer_ = std::make_unique<SynthPreparer>(*playback_, song, options.start, options.end, options.snapshotBudget);
  muted_ = options.muted;
  soloed_ = options.soloed;
  applyHeard();
  applyLoop();
  // The source as it was when this version was read: a save since then is
  // a change.
  seenTime_ = song->sourceTime;
  seenSize_ = song->sourceSize;
}

// The worker goes first: it reads the audio side's state until it stops.
PlaySession::~PlaySession() { preparer_.reset(); }

void PlaySession::start() {
  // The seek is requested before the worker starts, so the first synth it prepares is this seek.
  seekTo(options_.start.value_or(SongPoint{SongPoint::Kind::kPosition, 0}));
  preparer_->start();
}

PlaySession::Readiness PlaySession::readiness(std::string& songLength) const {
  // A non-empty failure text means the start lies beyond the song. Otherwise playback is ready
  // once a synth waits in the handoff or one is already playing.
  songLength = preparer_->failure();
  if (!songLength.empty()) return Readiness::kFailed;
  if (playback_->offerWaiting() || playback_->status().playing != 0) return Readiness::kReady;
  return Readiness::kPreparing;
}

void PlaySession::seekTo(SongPoint target) {
  // The generation is raised and handed to playback before the preparer hears of it, so any held
  // seek of an older generation is already stale when the new one arrives. For a time target, the
  // shown position stands in as the seek's position.
  ++seekGeneration_;
  seekPosition_ = target.kind == SongPoint::Kind::kPosition ? static_cast<std::int32_t>(target.value)
                                                            : playback_->status().position;
  playback_->requestSeek(seekGeneration_);
  preparer_->seek(target, seekGeneration_);
}

void PlaySession::handle(const KeyCommand& command) {
  using Kind = KeyCommand::Kind;
  // Every command except `kNone` ends a pending 's'; `kSoloNext` toggles it.
  const bool wasSoloNext = soloNext_;
  soloNext_ = false;
  switch (command.kind) {
    case Kind::kNone: soloNext_ = wasSoloNext; break;
    case Kind::kPause: togglePause(); break;
    case Kind::kBack: step(-1); break;
    case Kind::kForward: step(1); break;
    case Kind::kStart: toStart(); break;
    case Kind::kMute: toggleMute(command.channel); break;
    case Kind::kSolo: toggleSolo(command.channel); break;
    case Kind::kSoloNext: soloNext_ = !wasSoloNext; break;
    case Kind::kHearAll: hearAll(); break;
    case Kind::kLoop: toggleLoop(); break;
    case Kind::kQuit: quit(); break;
  }
}

void PlaySession::togglePause() {
  paused_ = !paused_;
  playback_->setPaused(paused_);
}

void PlaySession::step(int delta) {
  const LivePlayback::Status status = playback_->status();
  const bool seeking = seekGeneration_ != status.servedSeek;
  const std::shared_ptr<const PlaySong> song = preparer_->song(status.song);
  const std::int32_t positions = (song ? song : firstSong_)->song.orderPositions;
  // While a seek has not yet been served, steps count from its target, so two quick presses of
  // Right from 5 reach 7.
  if (const auto target = stepTarget(seeking ? seekPosition_ : status.position, delta, positions)) {
    seekTo(SongPoint{SongPoint::Kind::kPosition, *target});
  }
}

void PlaySession::toStart() { seekTo(options_.start.value_or(SongPoint{SongPoint::Kind::kPosition, 0})); }

void PlaySession::toggleMute(int channel) {
  // Toggles the channel's bit. Channels come from the keys 0–13, so the shift stays within 32
  // bits.
  muted_ ^= std::uint32_t{1} << channel;
  applyHeard();
}

void PlaySession::toggleSolo(int channel) {
  soloed_ ^= std::uint32_t{1} << channel;
  applyHeard();
}

void PlaySession::hearAll() {
  muted_ = soloed_ = 0;
  applyHeard();
}

void PlaySession::applyHeard() { playback_->setHeard(heardChannels(muted_, soloed_)); }

void PlaySession::toggleLoop() {
  positionLoop_ = !positionLoop_;
  applyLoop();
}

void PlaySession::applyLoop() {
  // The position loop from 'l' overrides --loop. Both sides get the mode, since the worker
  // prepares the loop synth for it.
  const LoopMode mode = positionLoop_ ? LoopMode::kPosition : options_.loop ? LoopMode::kRange : LoopMode::kOff;
  playback_->setLoop(mode);
  preparer_->setLoop(mode);
}

void PlaySession::quit() {
  quitting_ = true;
  playback_->fadeOut();
}

void PlaySession::tick(std::chrono::steady_clock::time_point now) {
  // Returns at once unless --watch is on, a path exists and the poll interval has passed.
  if (!options_.watch || firstSong_->path.empty() || now < nextLook_) return;
  nextLook_ = now + kLookEvery;
  std::error_code error;
  const std::filesystem::file_type type = std::filesystem::status(firstSong_->path, error).type();
  const WatchedSource seen = type == std::filesystem::file_type::not_found ? WatchedSource::kDeleted
                             : type == std::filesystem::file_type::directory ? WatchedSource::kDirectory
                                                                             : WatchedSource::kFile;
  const WatchedSource before = lastSeen_;
  lastSeen_ = seen;
  if (seen != WatchedSource::kFile) {
    // Editors that save by deleting the file and renaming a new one into
    // its place leave it gone for a moment: only a file gone at two looks
    // in a row is said to be. Whatever comes back is then a new version.
    if (seen == before && seen != source_) {
      source_ = seen;
      // Forgetting the last time makes any file that comes back count as a new version.
      seenTime_.reset();
    }
    return;
  }
  source_ = WatchedSource::kFile;
  // An editor may be half-way through saving: a file that cannot be looked
  // at now is looked at again next time.
  const auto time = std::filesystem::last_write_time(firstSong_->path, error);
  if (error) return;
  const auto size = std::filesystem::file_size(firstSong_->path, error);
  if (error) return;
  // Only a change in modification time or size, or a forgotten time, leads to a recompile.
  if (seenTime_ && *seenTime_ == time && seenSize_ == size) return;
  seenTime_ = time;
  seenSize_ = size;
  preparer_->recompile();
}

bool PlaySession::finished() const {
  const LivePlayback::Status status = playback_->status();
  // With --watch, an ended song keeps the session running; otherwise playback finishes once the
  // quit fade is over or the song has ended.
  return (quitting_ && status.faded) || (!options_.watch && status.state == PlayState::kEnded);
}

PlayView PlaySession::view() const {
  const LivePlayback::Status status = playback_->status();
  PlayView v;
  std::shared_ptr<const PlaySong> song = preparer_->song(status.song);
  // Before anything plays, the serial is 0 and the first song is shown.
  if (!song) song = firstSong_;
  v.name = song->name;
  v.credits = song->credits;
  v.creditLines = song->creditLines;
  v.labels = song->labels;
  v.instruments = song->instruments;
  v.positions = song->song.orderPositions;
  v.rowsPerPattern = song->song.rowsPerPattern;
  v.tempo = song->song.songTempo;
  v.state = status.state;
  v.quitting = quitting_;
  v.position = status.position;
  v.row = status.row;
  v.frame = status.frame;
  v.totalFrames = song->nominalFrames();
  v.loop = positionLoop_ ? LoopMode::kPosition : options_.loop ? LoopMode::kRange : LoopMode::kOff;
  v.muted = muted_;
  v.soloed = soloed_;
  v.soloNext = soloNext_;
  for (int c = 0; c < kChannelCount; ++c) v.channels[c] = playback_->meters().channel(c);
  v.mix = playback_->meters().mix();
  v.preparing = preparer_->progress();
  v.watching = options_.watch && !firstSong_->path.empty();
  v.watchedFile = firstSong_->name;
  v.watchedPath = firstSong_->path;
  v.source = source_;
  v.compile = preparer_->compileStatus();
  // True when a newer compile than the song playing exists and something is playing.
  v.reloadWaiting = v.watching && v.compile.latestSong != status.song && status.song != 0;
  return v;
}

}  // namespace vellamorn
