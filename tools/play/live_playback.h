// The audio side of the live player: what the sound device's thread calls
// for every buffer it plays. It renders the song block by block with the
// synthesizer it holds, exactly as the renderer does (the same Synth, the
// same conversion to 16 bits, the same rule for where an excerpt starts and
// ends), leaves muted channels out of the mix, pauses, repeats, takes over a
// synthesizer prepared elsewhere at a block boundary, measures the levels
// the view shows, and fades out at the end.
//
// It never locks, allocates or waits. Requests arrive as atomics; prepared
// synthesizers arrive through a one-pointer handoff that the worker fills
// and this side empties at every block boundary (it holds at most one of
// each use until its moment comes); the synthesizers it is done with leave
// through a few return slots for the worker to destroy.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>

#include "core/sample_buffer.h"
#include "engine/synth.h"
#include "tools/play/level_meters.h"
#include "tools/play/prepared_synth.h"

namespace vellamorn {

enum class PlayState : std::uint8_t {
  kStarting,  // nothing to play yet
  kPlaying,
  kPaused,
  kWaiting,   // at the end of a repeated part, for its start to be ready
  kEnded,     // the song, or the range, has ended
};

class LivePlayback {
 public:
  // The fade that ends playback: 2048 frames, about 46 ms.
  static constexpr int kFadeFrames = 2048;

  LivePlayback();
  ~LivePlayback();
  LivePlayback(const LivePlayback&) = delete;
  LivePlayback& operator=(const LivePlayback&) = delete;

  // ---- The audio thread.
  // The next `frames` stereo frames of the stream.
  void fill(std::int16_t* out, int frames);

  // ---- The control thread; each takes effect at the next block boundary.
  void setHeard(std::uint32_t channels) { heard_.store(channels, std::memory_order_relaxed); }
  void setPaused(bool paused) { paused_.store(paused, std::memory_order_relaxed); }
  void setLoop(LoopMode mode) { loop_.store(mode, std::memory_order_relaxed); }
  // Only a seek of this generation is taken from now on.
  void requestSeek(std::uint32_t generation) { seekGeneration_.store(generation, std::memory_order_release); }
  // Fades out over kFadeFrames (at once when nothing plays), then plays silence.
  void fadeOut() { fadeRequested_.store(true, std::memory_order_release); }

  // ---- The worker.
  // Hands `prepared` over; false, keeping nothing, while the last one has not
  // been taken in yet.
  bool offer(PreparedSynth* prepared);
  bool offerWaiting() const { return inbound_.load(std::memory_order_acquire) != nullptr; }
  // One synthesizer this side is done with, or null.
  PreparedSynth* takeReturned();

  // ---- Anyone: what is playing.
  struct Status {
    PlayState state = PlayState::kStarting;
    std::uint64_t song = 0;        // the serial of the song playing
    std::int32_t position = 0;     // of the block last played
    std::int32_t row = 0;
    std::int64_t frame = 0;        // the song frame that block started at
    std::uint64_t playing = 0;     // the ids of the synth playing and of those held
    std::uint64_t heldLoop = 0;
    std::uint64_t heldReload = 0;
    std::uint32_t servedSeek = 0;  // the generation of the last seek taken
    bool faded = false;            // the fade has ended: nothing but silence from here
  };
  Status status() const;
  const LevelMeters& meters() const { return meters_; }

 private:
  static constexpr int kReturnSlots = 8;
  static constexpr int kOverflow = 32;

  // Sets up the next block of sound; false when there is none to play now.
  bool nextBlock();
  void renderBlock();
  void take(PreparedSynth*& held);
  void dropStale();
  void giveBack(PreparedSynth* done);
  void publish(PlayState state);

  // Requests.
  std::atomic<std::uint32_t> heard_{kAllChannels};
  std::atomic<bool> paused_{false};
  std::atomic<LoopMode> loop_{LoopMode::kOff};
  std::atomic<std::uint32_t> seekGeneration_{0};
  std::atomic<bool> fadeRequested_{false};

  // The handoff and the return slots.
  std::atomic<PreparedSynth*> inbound_{nullptr};
  std::array<std::atomic<PreparedSynth*>, kReturnSlots> returned_{};

  // The audio thread's own.
  PreparedSynth* current_ = nullptr;
  PreparedSynth* heldSeek_ = nullptr;
  PreparedSynth* heldLoop_ = nullptr;
  PreparedSynth* heldReload_ = nullptr;
  std::array<PreparedSynth*, kOverflow> overflow_{};  // given back while every return slot was full
  int overflowCount_ = 0;
  SampleBuffer outputs_[kChannelCount];  // what each channel rendered, for the meters
  std::int16_t pcm_[kBlockFrames * 2] = {};
  int cursor_ = 0;                       // the frames of pcm_ still to be played: [cursor_, end_)
  int end_ = 0;
  std::int64_t played_ = 0;              // blocks the current synth has played
  std::int32_t position_ = 0;
  std::int32_t row_ = 0;
  std::int64_t blockFrame_ = 0;
  bool fading_ = false;
  int fadeLeft_ = 0;
  bool faded_ = false;
  LevelMeters meters_;

  // Published.
  std::atomic<PlayState> state_{PlayState::kStarting};
  std::atomic<std::uint64_t> song_{0};
  std::atomic<std::int32_t> shownPosition_{0};
  std::atomic<std::int32_t> shownRow_{0};
  std::atomic<std::int64_t> shownFrame_{0};
  std::atomic<std::uint64_t> playingId_{0};
  std::atomic<std::uint64_t> heldLoopId_{0};
  std::atomic<std::uint64_t> heldReloadId_{0};
  std::atomic<std::uint32_t> servedSeek_{0};
  std::atomic<bool> fadedOut_{false};
};

}  // namespace vellamorn
