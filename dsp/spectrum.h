// A harmonic spectrum: one magnitude and one phase (radians) per harmonic.
// Bin i stands for harmonic i + 1; there is no DC bin. The spectrum owns
// both arrays.
#pragma once

#include <cstdint>

namespace vellamorn {

struct Spectrum {
  Spectrum() = default;
  // A spectrum of `count` bins, all zero.
  explicit Spectrum(std::int32_t count) { init(count); }
  ~Spectrum() { release(); }
  Spectrum(const Spectrum&) = delete;
  Spectrum& operator=(const Spectrum&) = delete;

  // `count` bins, all zero, in place of whatever the spectrum held.
  void init(std::int32_t count);

  void clearMagnitudes();
  void clearPhases();
  void clear();
  // Copies every bin into `target`, which has the same count.
  void copyTo(Spectrum& target) const;

  std::int32_t count = 0;
  double* magnitude = nullptr;
  double* phase = nullptr;

 private:
  void release();
};

}  // namespace vellamorn
