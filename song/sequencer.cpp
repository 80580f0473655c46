/*
 * Turns the song tables into timed pushes onto the channel queues. prepareTables records where
 * each pattern starts in the flat entry list and turns the per-entry row deltas into absolute
 * rows; prepareSong then resets the clock and places each track's cursor at its first pattern.
 * Each sequencerStep adds one block to the row clock, begins at most one row, and lets dispatch
 * push the due entries of every track. A parameter event takes two words, the second holding a
 * float's bits, and foreseeParams and dispatch both step over the pair together.
 */
#include "core/audio_format.h"
#include "song/sequencer.h"

#include <bit>

#include "engine/channel.h"

namespace vellamorn {

// This is computed during static initialisation from the compiled tempo, independently of any
// sequencer's rowLength_.
const float samplesPerRow = samplesPerRowAt(compiled::songTempo);

Sequencer::Sequencer(const SongTables& song) : song_(&song), rowLength_(samplesPerRowAt(song.songTempo)) {}

void Sequencer::prepareSong(Channel* const* channels) {
  channels_ = channels;
  prepareTables();
  sampleAccumulator = 0.0f;
  rowCounter = 0;
  songPosition = 0;
  // When position 0 is already past the order list (orderPositions of 0), the cursors are set to 0
  // and dispatch pushes nothing.
  for (int t = 0; t < kTrackCount; ++t) trackCursor[t] = inSong() ? patternStart_[patternAt(t)] : 0;
}

void Sequencer::replaceSong(const SongTables& song) {
  song_ = &song;
  prepareTables();
}

void Sequencer::prepareTables() {
  const SongTables& song = *song_;
  // patternStart_[k] is the sum of the sizes of patterns 0 to k - 1: sizes 3, 5, 2 give starts 0,
  // 3, 8.
  patternStart_.assign(static_cast<std::size_t>(song.patternCount), 0);
  for (std::int32_t k = 1; k < song.patternCount; ++k) {
    patternStart_[k] = patternStart_[k - 1] + song.patternSizes[k - 1];
  }
  rows_.assign(song.eventTimes, song.eventTimes + song.eventCount);
  for (std::int32_t k = 0; k < song.patternCount; ++k) {
    // Deltas add up within one pattern only: deltas 0, 4, 2 give rows 0, 4, 6, and a sum past 255
    // wraps, so 250 + 10 gives 4.
    std::uint8_t sum = 0;  // the running sum keeps its low eight bits
    for (std::int32_t i = patternStart_[k]; i < patternStart_[k] + song.patternSizes[k]; ++i) {
      sum = static_cast<std::uint8_t>(sum + rows_[i]);
      rows_[i] = sum;
    }
  }
}

void Sequencer::foreseeParams() const {
  const SongTables& song = *song_;
  std::vector<bool> seen;
  for (int t = 0; t < kTrackCount; ++t) {
    seen.assign(static_cast<std::size_t>(song.patternCount), false);
    for (std::int32_t p = 0; p < song.orderPositions; ++p) {
      const std::int32_t k = song.orders[t * song.orderPositions + p];
      // A pattern that appears several times in one track's order list is scanned once for that
      // track; seen is reset for each track because each track feeds its own channel.
      if (seen[k]) continue;
      seen[k] = true;
      const std::int32_t end = patternEnd(k);
      for (std::int32_t i = patternStart_[k]; i < end; ++i) {
        const std::uint32_t w = song.eventWords[i];
        // A parameter word that is the pattern's last entry has no value word after it, so it is
        // skipped.
        if (!(w & kParameterEventBit) || i + 1 >= end) continue;
        channels_[t]->foreseeParam(static_cast<std::int32_t>(w & ~kParameterEventBit),
                                   std::bit_cast<float>(song.eventWords[i + 1]));
        ++i;  // the value
      }
    }
  }
}

void Sequencer::sequencerStep() {
  const float a = sampleAccumulator + static_cast<float>(kBlockFrames);
  // The comparison is strict, so a row begins only once the sum passes the row length. At 1549.18
  // samples per row and 256-sample blocks, the sixth block reaches 1536 and stays in the row; the
  // seventh reaches 1792, and 242.82 carries into the next row.
  if (a > rowLength_) {
    sampleAccumulator = a - rowLength_;
    ++rowCounter;
    if (rowCounter == song_->rowsPerPattern) {
      rowCounter = 0;
      ++songPosition;
      if (inSong()) {
        // The cursors jump to the new position's patterns, so entries of the old patterns that
        // were not yet pushed are not pushed at all.
        for (int t = 0; t < kTrackCount; ++t) trackCursor[t] = patternStart_[patternAt(t)];
      }
    }
  } else {
    sampleAccumulator = a;
  }
  for (int t = 0; t < kTrackCount; ++t) dispatch(t);
}

std::int32_t Sequencer::positionAfterNextStep() const {
  // The same arithmetic as sequencerStep, so the answer is never off by a block.
  const float a = sampleAccumulator + static_cast<float>(kBlockFrames);
  return a > rowLength_ && rowCounter + 1 == song_->rowsPerPattern ? songPosition + 1 : songPosition;
}

bool Sequencer::eventsPending() const {
  if (!inSong()) return false;
  for (int t = 0; t < kTrackCount; ++t) {
    if (trackCursor[t] < patternEnd(patternAt(t))) return true;
  }
  return false;
}

void Sequencer::dispatch(int track) {
  if (!inSong()) return;
  const std::int32_t end = patternEnd(patternAt(track));
  Channel& channel = *channels_[track];
  std::int32_t& i = trackCursor[track];
  // rows_ holds absolute rows, so every entry whose row is at or before the current one goes out
  // in this step.
  while (i < end && rows_[i] <= rowCounter) {
    const std::uint32_t w = song_->eventWords[i];
    if (w & kParameterEventBit) {
      // The next entry is the value, as the bits of a float; it is never an event.
      channel.pushSetParam(static_cast<std::int32_t>(w & ~kParameterEventBit),
                           std::bit_cast<float>(song_->eventWords[i + 1]));
      i += 2;
      continue;
    }
    // An event word holds the status in bits 16-23, the note in bits 8-15 and the velocity in bits
    // 0-7; a status that is neither note-on nor note-off is passed over.
    const std::uint32_t status = (w >> 16) & 0xFF;
    const auto note = static_cast<std::int32_t>((w >> 8) & 0xFF);
    if (status == kNoteOnStatus) {
      channel.pushNoteOn(note, static_cast<std::int32_t>(w & 0xFF));
    } else if (status == kNoteOffStatus) {
      channel.pushNoteOff(note);
    }
    ++i;
  }
}

// The order of these calls is the layout of the saved state, so reordering them changes what an
// archive holds.
void Sequencer::state(StateArchive& archive) {
  archive.value(sampleAccumulator);
  archive.value(rowCounter);
  archive.value(songPosition);
  archive.value(trackCursor);
}

}  // namespace vellamorn
