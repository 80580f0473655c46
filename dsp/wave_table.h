// One single-cycle wavetable (one octave level of a WaveTableSet) with guard
// samples on both sides that repeat the cycle, so an interpolator can read up
// to `guard` samples past either end without wrapping its index. The table
// owns its block.
#pragma once

#include <cstdint>

namespace vellamorn {

struct WaveTable {
  WaveTable() = default;
  ~WaveTable();
  WaveTable(const WaveTable&) = delete;
  WaveTable& operator=(const WaveTable&) = delete;

  // Releases a previous block, then takes length + 2 * guard zeroed floats.
  void allocate(std::int32_t length, std::int32_t guard);
  // Refills both guards with the periodic continuation of the cycle.
  void wrapGuards();

  float* samples = nullptr;  // first sample of the cycle, inside `block`
  float* block = nullptr;    // guard + length + guard floats
  std::int32_t length = 0;
  std::int32_t guard = 0;
};

}  // namespace vellamorn
