#include "dsp/interp_table.h"

#include <cstdint>

#include "dsp/fir_design.h"
#include "core/memory.h"

namespace vellamorn {

InterpTable::~InterpTable() { freeBlock(block_); }

void InterpTable::build(std::int32_t tapCount, std::int32_t phaseCount) {
  taps = tapCount;
  phases = phaseCount;

  // Pass band to 0.45 and stop band from 0.775 of the table's own rate,
  // expressed at the prototype's rate, which is `phases` times higher.
  FirDesign prototype{};
  const std::int32_t length = tapCount * phaseCount - 1;
  prototype.designLowpass(
      length, 2, static_cast<float>(0.45 / phaseCount), static_cast<float>(0.325 / phaseCount),
      -85.0f, 0.08f);

  freeBlock(block_);
  block_ = nullptr;
  rows = nullptr;
  block_ = allocZeroed(static_cast<std::size_t>(tapCount * phaseCount * 8 + 64));
  rows = reinterpret_cast<float*>((reinterpret_cast<std::uintptr_t>(block_) & ~std::uintptr_t{15}) + 16);

  // Tap t of phase i is p[i + phases * t]; every phase is normalised to unit
  // sum before any difference is taken, so the differences run between
  // normalised phases (and from the last tap of phase 63 to the zero pad).
  float* p = prototype.coefF;
  for (std::int32_t i = 0; i < phaseCount; ++i) {
    float sum = 0.0f;
    for (std::int32_t t = 0; t < tapCount; ++t) sum += p[i + phaseCount * t];
    for (std::int32_t t = 0; t < tapCount; ++t) p[i + phaseCount * t] = p[i + phaseCount * t] / sum;
  }
  for (std::int32_t i = 0; i < phaseCount; ++i) {
    float* out = rows + i * 2 * tapCount;
    for (std::int32_t g = 0; g < tapCount / 4; ++g) {
      for (std::int32_t m = 0; m < 4; ++m) {
        const std::int32_t at = i + phaseCount * (tapCount - 1 - 4 * g - m);
        out[8 * g + m] = p[at];
        out[8 * g + 4 + m] = p[at + 1] - p[at];
      }
    }
  }
}

void InterpTable::addReadsPlain(const float* samples, const double* positions, std::int32_t count,
                                float* out) const {
  for (std::int32_t i = 0; i < count; ++i) out[i] += readPlain(samples, positions[i]);
}

void InterpTable::addReads(const float* samples, const double* positions, std::int32_t count, float* out) const {
  std::int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    addFourReads(samples, positions[i], positions[i + 1], positions[i + 2], positions[i + 3], out + i);
  }
  for (; i < count; ++i) out[i] += read(samples, positions[i]);
}

}  // namespace vellamorn
