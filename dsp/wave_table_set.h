// Band-limited wavetables from one harmonic spectrum: one single-cycle table
// per octave, level k of length baseLength / 2^k holding only the harmonics
// below its own Nyquist limit. All levels share one normalisation, taken from
// the full-bandwidth level 0, so the duller upper levels keep their level
// relative to it.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "dsp/fft_buffer.h"
#include "dsp/spectrum.h"
#include "dsp/wave_table.h"

namespace vellamorn {

// The spectrum in rectangular form in buffer.data (bin i at 2i, 2i + 1); the
// rest of the buffer's 2n entries are cleared.
void toComplex(FftBuffer& buffer, const Spectrum& spectrum);

// One level from the buffer's spectrum by an inverse real FFT in `work`:
// sample k = sum over harmonics m < L/2 of magnitude * cos(2*pi*m*k/L - phase),
// plus half of harmonic L/2's real part alternating in sign; harmonics above
// L/2 are left out. A level of length 2 holds (+re, -re) of the fundamental,
// a level of length 1 holds 0. Guards are not touched.
void synthesizeLevel(FftBuffer& buffer, WaveTable& table);

struct WaveTableSet {
  WaveTableSet() = default;
  WaveTableSet(const WaveTableSet&) = delete;
  WaveTableSet& operator=(const WaveTableSet&) = delete;

  // baseLength: a power of two; levels down to length 1 (11 for 1024). A
  // second init replaces the levels and the work area of the first.
  void init(std::int32_t baseLength, std::int32_t guard);
  // Fills every level from the spectrum (at most baseLength bins), scales all
  // of them by gain / (level 0's peak) and refills the guards. A silent
  // level 0 leaves every level unscaled.
  void build(const Spectrum& spectrum, float gain);
  // Every level silent again, as init leaves them.
  void clear();

  std::int32_t baseLength = 0;
  std::int32_t levelCount = 0;
  // Level k, of baseLength / 2^k samples; the set owns every level.
  std::vector<std::unique_ptr<WaveTable>> levels;
  FftBuffer fft;
};

}  // namespace vellamorn
