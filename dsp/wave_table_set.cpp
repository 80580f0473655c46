#include "dsp/wave_table_set.h"

#include <algorithm>
#include <cmath>

#include "dsp/fft.h"
#include "core/numeric.h"

namespace vellamorn {

void toComplex(FftBuffer& buffer, const Spectrum& spectrum) {
  double* data = buffer.data;
  for (std::int32_t i = 0; i < spectrum.count; ++i) {
    data[2 * i] = spectrum.magnitude[i] * std::cos(spectrum.phase[i]);
    data[2 * i + 1] = spectrum.magnitude[i] * std::sin(spectrum.phase[i]);
  }
  for (std::int32_t i = 2 * spectrum.count; i < 2 * buffer.n; ++i) data[i] = 0.0;
}

void synthesizeLevel(FftBuffer& buffer, WaveTable& table) {
  const std::int32_t length = table.length;
  const double* data = buffer.data;
  double* work = buffer.work;
  float* out = table.samples;
  if (length == 1) {
    out[0] = 0.0f;
    return;
  }
  if (length == 2) {
    // Too short for the real transform: the fundamental is the Nyquist
    // component of this level and appears at full size.
    work[0] = 0.0;
    work[1] = 0.0;
    work[2] = 2.0 * data[0];
    work[3] = 0.0;
    fftComplex(work, 2, -1);
    out[0] = static_cast<float>(0.5 * work[0]);
    out[1] = static_cast<float>(0.5 * work[2]);
    return;
  }
  // Packed layout of the inverse real FFT: no DC, harmonic L/2's real part in
  // the Nyquist slot (its imaginary part cannot be represented and is
  // dropped), harmonic m in slots 2m, 2m + 1. The inverse's n/2 scaling is
  // exactly what turns a packed A + iB into A cos + B sin.
  work[0] = 0.0;
  work[1] = data[length - 2];
  for (std::int32_t m = 1; m < length / 2; ++m) {
    work[2 * m] = data[2 * m - 2];
    work[2 * m + 1] = data[2 * m - 1];
  }
  fftReal(work, length, -1);
  for (std::int32_t k = 0; k < length; ++k) out[k] = static_cast<float>(work[k]);
}

void WaveTableSet::init(std::int32_t base, std::int32_t guard) {
  fft.init(base);
  baseLength = base;
  levelCount = static_cast<std::int32_t>(log2d(base)) + 1;
  levels.clear();
  levels.reserve(static_cast<std::size_t>(levelCount));
  std::int32_t length = base;
  for (std::int32_t k = 0; k < levelCount; ++k) {
    levels.push_back(std::make_unique<WaveTable>());
    levels[k]->allocate(length, guard);
    length /= 2;
  }
}

void WaveTableSet::build(const Spectrum& spectrum, float gain) {
  toComplex(fft, spectrum);
  for (std::int32_t k = 0; k < levelCount; ++k) synthesizeLevel(fft, *levels[k]);

  float peak = 0.0f;
  const WaveTable& top = *levels[0];
  for (std::int32_t i = 0; i < top.length; ++i) {
    const float magnitude = std::fabs(top.samples[i]);
    if (magnitude > peak) peak = magnitude;
  }
  if (peak > 0.0f) {
    const float scale = (1.0f / peak) * gain;
    for (std::int32_t k = 0; k < levelCount; ++k) {
      WaveTable& level = *levels[k];
      for (std::int32_t i = 0; i < level.length; ++i) level.samples[i] = level.samples[i] * scale;
    }
  }
  for (std::int32_t k = 0; k < levelCount; ++k) levels[k]->wrapGuards();
}

void WaveTableSet::clear() {
  for (const std::unique_ptr<WaveTable>& level : levels) {
    std::fill(level->block, level->block + level->length + 2 * level->guard, 0.0f);
  }
}

}  // namespace vellamorn
