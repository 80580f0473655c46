#include "dsp/direct_dft.h"

#include <cmath>

#include "core/memory.h"

namespace vellamorn {

namespace {

constexpr double kPi = 3.141592653589793;

// Outputs computed side by side: their sums are independent, so the
// additions of one overlap those of the others instead of waiting on their
// own previous result. Each output is still summed in the order of j.
constexpr std::int32_t kBlockLanes = 4;

double* allocDoubles(std::int32_t n) {
  return static_cast<double*>(allocZeroed(sizeof(double) * static_cast<std::size_t>(n)));
}

}  // namespace

DirectDft::DirectDft(std::int32_t n) : n_(n), cos_(allocDoubles(n)), sin_(allocDoubles(n)) {
  for (std::int32_t m = 0; m < n; ++m) {
    const double angle = 2.0 * kPi * m / n;
    cos_[m] = std::cos(angle);
    sin_[m] = std::sin(angle);
  }
}

DirectDft::~DirectDft() {
  freeBlock(cos_);
  freeBlock(sin_);
}

// Computes outputs first, first + 1, ... in blocks of kLanes while whole
// blocks fit; returns the first output not computed.
template <std::int32_t kLanes>
std::int32_t DirectDft::forwardFrom(std::int32_t first, const double* x, double* re, double* im) const {
  std::int32_t k = first;
  for (; k + kLanes <= n_; k += kLanes) {
    double sr[kLanes] = {};
    double si[kLanes] = {};
    std::int32_t m[kLanes] = {};  // j * (k + l) mod n
    for (std::int32_t j = 0; j < n_; ++j) {
      for (std::int32_t l = 0; l < kLanes; ++l) {
        sr[l] += x[j] * cos_[m[l]];
        si[l] -= x[j] * sin_[m[l]];
        m[l] += k + l;
        if (m[l] >= n_) m[l] -= n_;
      }
    }
    for (std::int32_t l = 0; l < kLanes; ++l) {
      re[k + l] = sr[l];
      im[k + l] = si[l];
    }
  }
  return k;
}

template <std::int32_t kLanes>
std::int32_t DirectDft::inverseRealFrom(std::int32_t first, const double* re, const double* im,
                                        double* out) const {
  const double scale = 1.0 / n_;
  std::int32_t i = first;
  for (; i + kLanes <= n_; i += kLanes) {
    double s[kLanes] = {};
    std::int32_t m[kLanes] = {};  // j * (i + l) mod n
    for (std::int32_t j = 0; j < n_; ++j) {
      for (std::int32_t l = 0; l < kLanes; ++l) {
        s[l] += re[j] * cos_[m[l]] - im[j] * sin_[m[l]];
        m[l] += i + l;
        if (m[l] >= n_) m[l] -= n_;
      }
    }
    for (std::int32_t l = 0; l < kLanes; ++l) out[i + l] = scale * s[l];
  }
  return i;
}

void DirectDft::forward(const double* x, double* re, double* im) const {
  forwardFrom<1>(forwardFrom<kBlockLanes>(0, x, re, im), x, re, im);
}

void DirectDft::inverseReal(const double* re, const double* im, double* out) const {
  inverseRealFrom<1>(inverseRealFrom<kBlockLanes>(0, re, im, out), re, im, out);
}

void DirectDft::forwardReference(const double* x, double* re, double* im) const {
  forwardFrom<1>(0, x, re, im);
}

void DirectDft::inverseRealReference(const double* re, const double* im, double* out) const {
  inverseRealFrom<1>(0, re, im, out);
}

}  // namespace vellamorn
