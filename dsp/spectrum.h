// A harmonic spectrum: one magnitude and one phase (radians) per harmonic.
// Bin i stands for harmonic i + 1; there is no DC bin.
#pragma once

#include <cstdint>

namespace vellamorn {

struct Spectrum {
  // A spectrum of `count` bins, all zero, from the engine's allocator.
  static Spectrum* create(std::int32_t count);

  void clearMagnitudes();
  void clearPhases();
  void clear();
  // Copies every bin into `target`, which has the same count.
  void copyTo(Spectrum& target) const;

  std::int32_t count;
  double* magnitude;
  double* phase;
};

}  // namespace vellamorn
