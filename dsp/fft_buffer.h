// The complex work area of a wavetable set: the set's spectrum in rectangular
// form (`data`) and scratch for the inverse transform of one level (`work`).
#pragma once

#include <cstdint>

namespace vellamorn {

struct FftBuffer {
  // n complex values (the set's base table length): 2n doubles per array.
  void init(std::int32_t n);
  // Grows both arrays to `doubles` entries, keeping the contents of `data`;
  // does nothing when they are large enough already.
  void reserve(std::int32_t doubles);

  std::int32_t n;
  std::int32_t capacity;  // doubles held by each array
  double* data;           // interleaved re, im of bins 0, 1, ...
  double* work;
};

}  // namespace vellamorn
