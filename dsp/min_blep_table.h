// The program's minimum-phase band-limited step (minBLEP): a Blackman-windowed
// sinc of 16 zero crossings per side, sampled 64 times per output sample,
// turned minimum-phase through the real cepstrum and integrated. The
// oscillator adds the residual (1 - step), scaled by each naive waveform
// jump, to the frames after the jump: an alias-suppressed step whose whole
// transient follows the jump, so no look-ahead is needed. The table owns
// both arrays.
#pragma once

#include <cstdint>

namespace vellamorn {

struct MinBlepTable {
  MinBlepTable() = default;
  ~MinBlepTable();
  MinBlepTable(const MinBlepTable&) = delete;
  MinBlepTable& operator=(const MinBlepTable&) = delete;

  // length = 2 * zeroCrossings * oversampling + 1; index i lies i /
  // oversampling output samples after the jump. Releases earlier arrays.
  void build(std::int32_t zeroCrossings, std::int32_t oversampling);

  std::int32_t length = 0;
  float* step = nullptr;      // length + 1 entries: 0 at the start, 1 at length - 1, guard 1
  float* residual = nullptr;  // 1 - step (of the float step), guard 0
};

}  // namespace vellamorn
