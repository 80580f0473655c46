// The complex work area of a wavetable set: the set's spectrum in rectangular
// form (`data`) and scratch for the inverse transform of one level (`work`).
// The buffer owns both arrays.
#pragma once

#include <cstdint>

namespace vellamorn {

struct FftBuffer {
  FftBuffer() = default;
  ~FftBuffer() { release(); }
  FftBuffer(const FftBuffer&) = delete;
  FftBuffer& operator=(const FftBuffer&) = delete;

  // n complex values (the set's base table length): 2n zeroed doubles per
  // array, in place of whatever an earlier init held.
  void init(std::int32_t n);
  // Grows both arrays to `doubles` entries, keeping the contents of `data`;
  // does nothing when they are large enough already.
  void reserve(std::int32_t doubles);

  std::int32_t n = 0;
  std::int32_t capacity = 0;  // doubles held by each array
  double* data = nullptr;     // interleaved re, im of bins 0, 1, ...
  double* work = nullptr;

 private:
  void release();
};

}  // namespace vellamorn
