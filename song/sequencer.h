// The song's clock: it advances by one block of 256 samples at a time, counts
// rows and order positions, and tells when each row begins.
#pragma once

#include <cstdint>

#include "song/song_tables.h"

namespace vellamorn {

// Length of one row in samples at `tempo` beats per minute and four rows per
// beat: 44100 / (tempo * 4 / 60), worked out in extended precision and
// rounded once to single precision (1549.1803 at 427 beats per minute).
float samplesPerRowAt(float tempo);

// Worked out once, before anything else runs.
extern const float samplesPerRow;

class Sequencer {
 public:
  static constexpr int kBlockFrames = 256;

  // Start of the song: position 0, row 0.
  void prepareSong();

  // Once at the start of every block, before any channel renders. At most
  // one row begins per block.
  void sequencerStep();

  float sampleAccumulator = 0.0f;  // samples elapsed in the current row
  std::int32_t rowCounter = 0;     // row within the current pattern, 0-127
  std::int32_t songPosition = 0;   // order position; the song has 0-44
};

}  // namespace vellamorn
