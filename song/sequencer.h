// The song's player: once per block it advances the row clock by 256 samples
// and pushes every event that has fallen due into the command queue of its
// track's channel. It never renders and never looks ahead: events take
// effect at block boundaries.
#pragma once

#include <cstdint>
#include <vector>

#include "core/audio_format.h"
#include "core/state_archive.h"
#include "song/song_tables.h"

namespace vellamorn {

class Channel;

// Length of one row in samples at `tempo` beats per minute and four rows per
// beat: 44100 / (tempo * 4 / 60), worked out in extended precision and
// rounded once to single precision (1549.1803 at 427 beats per minute).
// Inline, so the song compiler's checks share it without the sequencer.
inline float samplesPerRowAt(float tempo) {
  const long double rowsPerSecond = static_cast<long double>(tempo) * 4.0L / 60.0L;
  return static_cast<float>(static_cast<long double>(kSampleRateHz) / rowsPerSecond);
}

// The compiled-in song's row length, worked out once before anything else runs.
extern const float samplesPerRow;

class Sequencer {
 public:
  // Plays `song` (the compiled-in song by default), which must outlive it.
  explicit Sequencer(const SongTables& song = compiledSong());

  // Once, after the patch is in place: the start of every pattern, each
  // entry's absolute row and every track's cursor at position 0. Track t
  // pushes into channels[t]; the array of kTrackCount channels must outlive
  // the sequencer.
  void prepareSong(Channel* const* channels);
  // After prepareSong, before the channels prepare their devices: every
  // value a parameter event of a pattern in a track's order list sets, to
  // that track's channel (Channel::foreseeParam), so that a device can size
  // its memory for everything the song will ask of it.
  void foreseeParams() const;
  // The clock and the tracks' places, as for Device::state.
  void state(StateArchive& archive);
  // Plays `song` from here on (another version of the same song, with the
  // same rows and tempo): its tables are prepared as prepareSong prepares
  // them; the clock and the places stay, for a state to be loaded next.
  void replaceSong(const SongTables& song);

  // Once at the start of every block, before any channel renders: at most
  // one row begins, then every track pushes the events due by the current
  // row, in table order.
  void sequencerStep();

  // Whether the current position is one of the song's and some track still
  // has events of it to push (a later row than the current one): the last
  // position keeps the song going until it has played them. A compare per
  // track, nothing more.
  bool eventsPending() const;

  // The order position the next sequencerStep() will leave: the current one,
  // or the next when that step begins a pattern. So a render can stop just
  // before the block in which a position begins.
  std::int32_t positionAfterNextStep() const;

  float sampleAccumulator = 0.0f;  // samples elapsed in the current row
  std::int32_t rowCounter = 0;     // row within the current pattern
  std::int32_t songPosition = 0;   // order position; events play at 0 to orderPositions - 1
  std::int32_t trackCursor[kTrackCount] = {};  // next entry of each track

 private:
  void dispatch(int track);
  // The start of every pattern and each entry's absolute row.
  void prepareTables();
  bool inSong() const { return songPosition < song_->orderPositions; }
  std::int32_t patternAt(int track) const { return song_->orders[track * song_->orderPositions + songPosition]; }
  std::int32_t patternEnd(std::int32_t pattern) const { return patternStart_[pattern] + song_->patternSizes[pattern]; }

  const SongTables* song_;
  float rowLength_;  // samples per row
  Channel* const* channels_ = nullptr;
  // Prepared once from the constant tables: the index of each pattern's
  // first entry, and each entry's absolute row within its pattern (the
  // tables themselves stay as compiled, so they can be prepared again).
  std::vector<std::int32_t> patternStart_;
  std::vector<std::uint8_t> rows_;
};

}  // namespace vellamorn
