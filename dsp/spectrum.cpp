/*
 * Allocates, zeroes, clears and copies a Spectrum's two per-bin arrays. init releases any earlier
 * arrays before taking fresh zeroed ones, so a spectrum can be re-sized in place; copyTo writes
 * count bins into the target, which must hold at least that many.
 */
#include "dsp/spectrum.h"

#include <cstring>

#include "core/memory.h"

namespace vellamorn {

namespace {
std::size_t binBytes(std::int32_t count) { return sizeof(double) * static_cast<std::size_t>(count); }
}  // namespace

void Spectrum::release() {
  freeBlock(magnitude);
  freeBlock(phase);
  // Nulling the pointers means a later release, such as the destructor's after an explicit init,
  // never frees the same blocks twice.
  magnitude = nullptr;
  phase = nullptr;
  count = 0;
}

void Spectrum::init(std::int32_t bins) {
  release();
  magnitude = static_cast<double*>(allocZeroed(binBytes(bins)));
  phase = static_cast<double*>(allocZeroed(binBytes(bins)));
  count = bins;
}

// An empty spectrum has no arrays: the guards keep null pointers away from
// memset and memcpy.
void Spectrum::clearMagnitudes() {
  if (count > 0) std::memset(magnitude, 0, binBytes(count));
}

void Spectrum::clearPhases() {
  if (count > 0) std::memset(phase, 0, binBytes(count));
}

void Spectrum::clear() {
  clearMagnitudes();
  clearPhases();
}

void Spectrum::copyTo(Spectrum& target) const {
  if (count == 0) return;
  std::memcpy(target.magnitude, magnitude, binBytes(count));
  std::memcpy(target.phase, phase, binBytes(count));
}

}  // namespace vellamorn
