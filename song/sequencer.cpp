#include "song/sequencer.h"

namespace vellamorn {

float samplesPerRowAt(float tempo) {
  const long double rowsPerSecond = static_cast<long double>(tempo) * 4.0L / 60.0L;
  return static_cast<float>(44100.0L / rowsPerSecond);
}

const float samplesPerRow = samplesPerRowAt(songTempo);

void Sequencer::prepareSong() {
  sampleAccumulator = 0.0f;
  rowCounter = 0;
  songPosition = 0;
}

void Sequencer::sequencerStep() {
  const float a = sampleAccumulator + static_cast<float>(kBlockFrames);
  if (a > samplesPerRow) {
    sampleAccumulator = a - samplesPerRow;
    ++rowCounter;
    if (rowCounter == rowsPerPattern) {
      rowCounter = 0;
      ++songPosition;
    }
  } else {
    sampleAccumulator = a;
  }
}

}  // namespace vellamorn
