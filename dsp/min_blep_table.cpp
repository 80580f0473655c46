#include "dsp/min_blep_table.h"

#include <cmath>
#include <initializer_list>

#include "engine/memory.h"

namespace vellamorn {

namespace {

constexpr double kPi = 3.141592653589793;

// Direct DFTs of the odd length n, with every twiddle read from one table of
// cos/sin(2*pi*m/n) at m = j*k mod n: exact transforms at O(n^2) cost, without
// a trigonometric call per term.
class DirectDft {
 public:
  explicit DirectDft(std::int32_t n) : n_(n), cos_(alloc(n)), sin_(alloc(n)) {
    for (std::int32_t m = 0; m < n; ++m) {
      const double angle = 2.0 * kPi * m / n;
      cos_[m] = std::cos(angle);
      sin_[m] = std::sin(angle);
    }
  }
  ~DirectDft() {
    freeBlock(cos_);
    freeBlock(sin_);
  }
  DirectDft(const DirectDft&) = delete;
  DirectDft& operator=(const DirectDft&) = delete;

  // Forward transform of a real signal: re[k] = sum x[j] cos(2 pi jk/n),
  // im[k] = -sum x[j] sin(2 pi jk/n).
  void forward(const double* x, double* re, double* im) const {
    for (std::int32_t k = 0; k < n_; ++k) {
      double sr = 0.0;
      double si = 0.0;
      std::int32_t m = 0;
      for (std::int32_t j = 0; j < n_; ++j) {
        sr += x[j] * cos_[m];
        si -= x[j] * sin_[m];
        m += k;
        if (m >= n_) m -= n_;
      }
      re[k] = sr;
      im[k] = si;
    }
  }

  // Real part of the inverse transform:
  // out[i] = (1/n) sum (re[j] cos(2 pi ij/n) - im[j] sin(2 pi ij/n)).
  void inverseReal(const double* re, const double* im, double* out) const {
    const double scale = 1.0 / n_;
    for (std::int32_t i = 0; i < n_; ++i) {
      double s = 0.0;
      std::int32_t m = 0;
      for (std::int32_t j = 0; j < n_; ++j) {
        s += re[j] * cos_[m] - im[j] * sin_[m];
        m += i;
        if (m >= n_) m -= n_;
      }
      out[i] = scale * s;
    }
  }

  static double* alloc(std::int32_t n) {
    return static_cast<double*>(allocZeroed(sizeof(double) * static_cast<std::size_t>(n)));
  }

 private:
  std::int32_t n_;
  double* cos_;
  double* sin_;
};

}  // namespace

void MinBlepTable::build(std::int32_t zeroCrossings, std::int32_t oversampling) {
  if (step != nullptr) freeBlock(step);
  if (residual != nullptr) freeBlock(residual);
  const std::int32_t n = 2 * zeroCrossings * oversampling + 1;
  length = n;
  step = static_cast<float*>(allocZeroed(sizeof(float) * static_cast<std::size_t>(n + 1)));
  residual = static_cast<float*>(allocZeroed(sizeof(float) * static_cast<std::size_t>(n + 1)));
  step[n] = 1.0f;
  residual[n] = 0.0f;

  const DirectDft dft(n);
  double* h = DirectDft::alloc(n);
  double* re = DirectDft::alloc(n);
  double* im = DirectDft::alloc(n);
  double* c = DirectDft::alloc(n);

  // Blackman-windowed sinc centred at index Z*O, Z zero crossings per side.
  const std::int32_t centre = zeroCrossings * oversampling;
  for (std::int32_t i = 0; i < n; ++i) {
    const double x = (static_cast<double>(i - centre) / (n - 1)) * kPi * zeroCrossings * 2;
    h[i] = x == 0.0 ? 1.0 : std::sin(x) / x;
    h[i] = h[i] * (0.42 - 0.5 * std::cos(2.0 * kPi * i / (n - 1)) +
                   0.08 * std::cos(4.0 * kPi * i / (n - 1)));
  }

  // Real cepstrum: inverse transform of the log magnitude spectrum.
  dft.forward(h, re, im);
  for (std::int32_t k = 0; k < n; ++k) re[k] = std::log(std::sqrt(re[k] * re[k] + im[k] * im[k]));
  for (std::int32_t k = 0; k < n; ++k) im[k] = 0.0;
  dft.inverseReal(re, im, c);

  // Fold the anticausal half onto the causal one: the cepstrum of the
  // minimum-phase signal with the same magnitude response.
  const std::int32_t half = n / 2;
  double* folded = h;  // the sinc is no longer needed
  folded[0] = c[0];
  for (std::int32_t i = 1; i < half; ++i) folded[i] = c[i] + c[n - i];
  folded[half] = c[n - half];
  for (std::int32_t i = half + 1; i < n; ++i) folded[i] = 0.0;

  // Back through the complex exponential to the minimum-phase impulse.
  dft.forward(folded, re, im);
  for (std::int32_t k = 0; k < n; ++k) {
    const double magnitude = std::exp(re[k]);
    const double phase = im[k];
    re[k] = magnitude * std::cos(phase);
    im[k] = magnitude * std::sin(phase);
  }
  double* impulse = c;
  dft.inverseReal(re, im, impulse);

  // Integrate to a step and pin its ends to exactly 0 and 1.
  double* s = impulse;
  for (std::int32_t i = 1; i < n; ++i) s[i] = s[i - 1] + s[i];
  const double first = s[0];
  const double span = s[n - 1] - s[0];
  for (std::int32_t i = 0; i < n; ++i) {
    step[i] = static_cast<float>((s[i] - first) / span);
    residual[i] = 1.0f - step[i];
  }

  for (double* block : {h, re, im, c}) freeBlock(block);
}

}  // namespace vellamorn
