#include "dsp/wave_table.h"

#include "core/memory.h"

namespace vellamorn {

WaveTable::~WaveTable() { freeBlock(block); }

void WaveTable::allocate(std::int32_t cycleLength, std::int32_t guardLength) {
  freeBlock(block);
  block = nullptr;
  samples = nullptr;
  length = cycleLength;
  guard = guardLength;
  block = static_cast<float*>(
      allocZeroed(sizeof(float) * static_cast<std::size_t>(cycleLength + 2 * guardLength)));
  samples = block + guardLength;
}

void WaveTable::wrapGuards() {
  // The front guard reads from length * guard + i - guard, which is never
  // negative, so the modulo gives the sample one cycle (or several, for short
  // levels) away.
  const std::int64_t len = length;
  for (std::int32_t i = 0; i < guard; ++i) {
    samples[length + i] = samples[i % len];
    samples[i - guard] = samples[(len * guard + i - guard) % len];
  }
}

}  // namespace vellamorn
