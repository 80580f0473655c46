// One pending band-limited step of the oscillator: the residual of the
// program's minimum-phase step, scaled by the height of a naive waveform
// jump, still to be added to the frames after the jump.
#pragma once

#include <cstdint>

namespace vellamorn {

struct StepCorrection {
  std::int32_t tablePos = 0;    // next index into MinBlepTable::residual
  std::int32_t startFrame = 0;  // frame of the current block where it continues; 0 in later blocks
  float amplitude = 0.0f;       // level before the jump minus level after it
  bool live = false;            // false once the table is used up
};

}  // namespace vellamorn
