// Exact discrete Fourier transforms of any length by direct summation,
// O(n^2), for the odd-length transforms of the step table's build. Every
// twiddle comes from one table of cos/sin(2*pi*m/n) indexed by j*k mod n, so
// no trigonometric function is called per term.
#pragma once

#include <cstdint>

namespace vellamorn {

class DirectDft {
 public:
  explicit DirectDft(std::int32_t n);
  ~DirectDft();
  DirectDft(const DirectDft&) = delete;
  DirectDft& operator=(const DirectDft&) = delete;

  // Forward transform of a real signal:
  // re[k] = sum_j x[j] cos(2 pi jk/n), im[k] = -sum_j x[j] sin(2 pi jk/n).
  void forward(const double* x, double* re, double* im) const;
  // Real part of the inverse transform:
  // out[i] = (1/n) sum_j (re[j] cos(2 pi ij/n) - im[j] sin(2 pi ij/n)).
  void inverseReal(const double* re, const double* im, double* out) const;

  // The same transforms one output at a time: the plain reference that the
  // blocked versions above reproduce bit for bit.
  void forwardReference(const double* x, double* re, double* im) const;
  void inverseRealReference(const double* re, const double* im, double* out) const;

 private:
  template <std::int32_t kLanes>
  std::int32_t forwardFrom(std::int32_t first, const double* x, double* re, double* im) const;
  template <std::int32_t kLanes>
  std::int32_t inverseRealFrom(std::int32_t first, const double* re, const double* im, double* out) const;

  std::int32_t n_;
  double* cos_;
  double* sin_;
};

}  // namespace vellamorn
