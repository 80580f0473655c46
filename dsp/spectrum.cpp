#include "dsp/spectrum.h"

#include <cstring>

#include "core/memory.h"

namespace vellamorn {

namespace {
std::size_t binBytes(std::int32_t count) { return sizeof(double) * static_cast<std::size_t>(count); }
}  // namespace

Spectrum* Spectrum::create(std::int32_t count) {
  auto* spectrum = createZeroed<Spectrum>();
  spectrum->count = count;
  spectrum->magnitude = static_cast<double*>(allocZeroed(binBytes(count)));
  spectrum->phase = static_cast<double*>(allocZeroed(binBytes(count)));
  return spectrum;
}

void Spectrum::clearMagnitudes() { std::memset(magnitude, 0, binBytes(count)); }

void Spectrum::clearPhases() { std::memset(phase, 0, binBytes(count)); }

void Spectrum::clear() {
  clearMagnitudes();
  clearPhases();
}

void Spectrum::copyTo(Spectrum& target) const {
  std::memcpy(target.magnitude, magnitude, binBytes(count));
  std::memcpy(target.phase, phase, binBytes(count));
}

}  // namespace vellamorn
