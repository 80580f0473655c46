/*
 * Plays a song on the audio thread, one block at a time, without locks or allocation. The worker
 * hands in a prepared synth through `inbound_`. `nextBlock` files it by use into one of three held
 * pointers and gives back any that have gone stale. It then switches `current_` at the moments
 * each use calls for: a seek at once, a loop at the end of a position or range, a reload where the
 * next position begins. `renderBlock` fills `pcm_`, and `fill` copies the part of it inside the
 * range to the device. Finished synths leave through `giveBack`, and `publish`/`status` carry the
 * state to other threads.
 */
#include "tools/play/live_playback.h"

#include <algorithm>
#include <cstring>

namespace vellamorn {

namespace {
// Blocks in a row that may hold no frame of the range (a range that ends
// exactly at a block boundary leaves one) before a buffer is given up as
// silence.
constexpr int kMaxEmptyBlocks = 4;
}  // namespace

// Each channel's buffer is set up here, before any audio callback runs, because `fill` must not
// allocate.
LivePlayback::LivePlayback() {
  for (SampleBuffer& b : outputs_) b.init(2, kBlockFrames);
}

// Deletes every synth this side still owns: the one playing, the three held, the one left in the
// handoff, the return slots and the overflow.
LivePlayback::~LivePlayback() {
  delete current_;
  delete heldSeek_;
  delete heldLoop_;
  delete heldReload_;
  delete inbound_.exchange(nullptr);
  for (auto& slot : returned_) delete slot.exchange(nullptr);
  for (int i = 0; i < overflowCount_; ++i) delete overflow_[i];
}

// Succeeds only when the handoff is empty. On failure the caller still owns `prepared`.
bool LivePlayback::offer(PreparedSynth* prepared) {
  PreparedSynth* expected = nullptr;
  return inbound_.compare_exchange_strong(expected, prepared, std::memory_order_acq_rel);
}

// The exchange empties the slot it reads, so each synth reaches exactly one caller, which then
// owns it.
PreparedSynth* LivePlayback::takeReturned() {
  for (auto& slot : returned_) {
    if (PreparedSynth* done = slot.exchange(nullptr, std::memory_order_acq_rel)) return done;
  }
  return nullptr;
}

void LivePlayback::giveBack(PreparedSynth* done) {
  // The oldest first; a slot is empty once the worker has taken what it held,
  // and only this thread ever fills one.
  int kept = 0;
  // Synths already in the overflow are retried before `done`, which may be null (as on the first
  // `take`). Kept ones are packed down in place, which works because `kept` never passes `i`.
  // Example: 2 in the overflow and 1 free slot: `overflow_[0]` goes out, and `overflow_[1]` and
  // `done` stay as the new count of 2.
  for (int i = 0; i < overflowCount_ + (done ? 1 : 0); ++i) {
    PreparedSynth* p = i < overflowCount_ ? overflow_[i] : done;
    bool placed = false;
    for (auto& slot : returned_) {
      if (slot.load(std::memory_order_acquire) == nullptr) {
        slot.store(p, std::memory_order_release);
        placed = true;
        break;
      }
    }
    // With every slot and the overflow full (the worker stopped collecting)
    // the synth is left alone rather than destroyed here.
    if (!placed && kept < kOverflow) overflow_[kept++] = p;
  }
  overflowCount_ = kept;
}

// Clears the caller's pointer and resets the per-synth counters. `played_` = 0 keeps the new synth
// from counting as leaving before its first block. `cursor_ == end_` makes the next `fill` render.
// `position_` comes from the start position so that `dropStale` can judge against it before any
// block plays.
void LivePlayback::take(PreparedSynth*& held) {
  giveBack(current_);
  current_ = held;
  held = nullptr;
  current_->synth->captureChannels(outputs_);
  played_ = 0;
  position_ = current_->startPosition;
  row_ = 0;
  blockFrame_ = current_->nextFrame;
  cursor_ = end_ = 0;
}

// Gives back held synths that can no longer be used: a seek of an older generation than requested,
// and a loop synth whose mode differs or, for a position loop, that starts elsewhere than the
// position playing. A reload is also given back once playback is at or past its switch position,
// since it is taken only on leaving for exactly that position.
void LivePlayback::dropStale() {
  if (heldSeek_ && heldSeek_->generation != seekGeneration_.load(std::memory_order_acquire)) {
    giveBack(heldSeek_);
    heldSeek_ = nullptr;
  }
  const LoopMode loop = loop_.load(std::memory_order_relaxed);
  if (heldLoop_ && (heldLoop_->loop != loop || (loop == LoopMode::kPosition && current_ &&
                                                 heldLoop_->startPosition != position_))) {
    giveBack(heldLoop_);
    heldLoop_ = nullptr;
  }
  if (heldReload_ && current_ && heldReload_->switchAt <= position_) {
    giveBack(heldReload_);
    heldReload_ = nullptr;
  }
}

bool LivePlayback::nextBlock() {
  // At most one synth arrives per block; one already held for the same use is replaced.
  if (PreparedSynth* arrived = inbound_.exchange(nullptr, std::memory_order_acq_rel)) {
    PreparedSynth*& held = arrived->use == PreparedSynth::Use::kSeek   ? heldSeek_
                           : arrived->use == PreparedSynth::Use::kLoop ? heldLoop_
                                                                       : heldReload_;
    giveBack(held);
    held = arrived;
  }
  dropStale();
  // A seek is taken even while paused, and `servedSeek_` is published only after the switch.
  if (heldSeek_) {
    const std::uint32_t generation = heldSeek_->generation;
    take(heldSeek_);
    servedSeek_.store(generation, std::memory_order_release);
  }
  if (!current_) {
    publish(PlayState::kStarting);
    return false;
  }
  if (paused_.load(std::memory_order_relaxed)) {
    publish(PlayState::kPaused);
    return false;
  }
  const Sequencer& sequencer = current_->synth->sequencer();
  const LoopMode loop = loop_.load(std::memory_order_relaxed);
  // The renderer's end: the song is over once a block has been rendered
  // after which it does not go on, or the range's end has been reached.
  const bool over = (current_->nextFrame > 0 && !current_->synth->keepPlaying()) ||
                    current_->range.done(current_->nextFrame);
  const std::int32_t nextPosition = sequencer.positionAfterNextStep();
  // Read before rendering, so a switch happens at the boundary where the next step would change
  // position.
  const bool leaving = played_ > 0 && nextPosition != sequencer.songPosition;
  // With no loop synth ready, the block is not rendered and `fill` plays silence until one
  // arrives. In loop mode, a reload is never considered at these moments.
  if ((loop == LoopMode::kPosition && (leaving || over)) || (loop == LoopMode::kRange && over)) {
    if (!heldLoop_) {
      publish(PlayState::kWaiting);
      return false;
    }
    take(heldLoop_);
  } else if (over) {
    publish(PlayState::kEnded);
    return false;
  } else if (leaving && heldReload_ && heldReload_->switchAt == nextPosition) {
    take(heldReload_);
  }
  renderBlock();
  publish(PlayState::kPlaying);
  return true;
}

void LivePlayback::renderBlock() {
  Synth& synth = *current_->synth;
  // Set before every render, so a mute takes effect at the next block boundary.
  synth.setMixChannels(heard_.load(std::memory_order_relaxed));
  synth.renderBlock(pcm_);
  const RenderRange::Slice slice = current_->range.slice(current_->nextFrame, kBlockFrames,
                                                         synth.sequencer().songPosition);
  blockFrame_ = current_->nextFrame;
  current_->nextFrame += kBlockFrames;
  ++played_;
  position_ = synth.sequencer().songPosition;
  row_ = synth.sequencer().rowCounter;
  meters_.addBlock(outputs_, pcm_);
  // Only the slice of the block inside the range is played. An empty slice leaves `cursor_ ==
  // end_`, which `fill` counts as an empty block.
  cursor_ = slice.first;
  end_ = slice.first + slice.frames;
}

// Fields are stored relaxed and `heldReloadId_` last with release. Because `status` loads it first
// with acquire, the other fields it reads are at least as new as that publish.
void LivePlayback::publish(PlayState state) {
  state_.store(state, std::memory_order_relaxed);
  song_.store(current_ ? current_->song->serial : 0, std::memory_order_relaxed);
  shownPosition_.store(position_, std::memory_order_relaxed);
  shownRow_.store(row_, std::memory_order_relaxed);
  shownFrame_.store(blockFrame_, std::memory_order_relaxed);
  playingId_.store(current_ ? current_->id : 0, std::memory_order_relaxed);
  heldLoopId_.store(heldLoop_ ? heldLoop_->id : 0, std::memory_order_relaxed);
  heldReloadId_.store(heldReload_ ? heldReload_->id : 0, std::memory_order_release);
}

void LivePlayback::fill(std::int16_t* out, int frames) {
  // The request is latched once, at the start of a buffer.
  if (!fading_ && fadeRequested_.load(std::memory_order_acquire)) {
    fading_ = true;
    fadeLeft_ = kFadeFrames;
  }
  int done = 0;
  int emptyBlocks = 0;
  while (done < frames && !faded_) {
    if (cursor_ == end_) {
      // A false return (starting, paused, waiting, ended) ends the copy, and the rest of the
      // buffer is silence. Empty slices are counted per call to `fill`.
      if (!nextBlock() || (cursor_ == end_ && ++emptyBlocks > kMaxEmptyBlocks)) break;
      continue;
    }
    const int n = std::min(frames - done, end_ - cursor_);
    std::int16_t* to = out + 2 * done;
    const std::int16_t* from = pcm_ + 2 * cursor_;
    if (!fading_) {
      std::memcpy(to, from, sizeof(std::int16_t) * 2 * static_cast<std::size_t>(n));
    } else {
      for (int k = 0; k < 2 * n; k += 2) {
        // The gain falls linearly frame by frame. Example: with 1024 frames left of 2048, the gain
        // is 0.5. Once `fadeLeft_` reaches 0, the rest of the chunk is scaled by 0.
        const float gain = float(fadeLeft_) / float(kFadeFrames);
        to[k] = static_cast<std::int16_t>(float(from[k]) * gain);
        to[k + 1] = static_cast<std::int16_t>(float(from[k + 1]) * gain);
        if (fadeLeft_ > 0) --fadeLeft_;
      }
      if (fadeLeft_ == 0) faded_ = true;
    }
    cursor_ += n;
    done += n;
  }
  // Nothing more to fade (paused, waiting, ended): the fade is over.
  if (fading_ && done < frames) faded_ = true;
  // Silence is fed to the meters too, so their levels fall while nothing plays.
  if (done < frames) {
    std::memset(out + 2 * done, 0, sizeof(std::int16_t) * 2 * static_cast<std::size_t>(frames - done));
    meters_.addSilence(frames - done);
  }
  if (faded_) fadedOut_.store(true, std::memory_order_release);
}

LivePlayback::Status LivePlayback::status() const {
  Status s;
  s.heldReload = heldReloadId_.load(std::memory_order_acquire);
  s.state = state_.load(std::memory_order_relaxed);
  s.song = song_.load(std::memory_order_relaxed);
  s.position = shownPosition_.load(std::memory_order_relaxed);
  s.row = shownRow_.load(std::memory_order_relaxed);
  s.frame = shownFrame_.load(std::memory_order_relaxed);
  s.playing = playingId_.load(std::memory_order_relaxed);
  s.heldLoop = heldLoopId_.load(std::memory_order_relaxed);
  s.servedSeek = servedSeek_.load(std::memory_order_acquire);
  s.faded = fadedOut_.load(std::memory_order_acquire);
  return s;
}

}  // namespace vellamorn
