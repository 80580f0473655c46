#include "dsp/min_blep_table.h"

#include <cmath>

#include "dsp/direct_dft.h"
#include "core/memory.h"

namespace vellamorn {

namespace {

constexpr double kPi = 3.141592653589793;

}  // namespace

MinBlepTable::~MinBlepTable() {
  freeBlock(step);
  freeBlock(residual);
}

void MinBlepTable::build(std::int32_t zeroCrossings, std::int32_t oversampling) {
  freeBlock(step);
  freeBlock(residual);
  step = nullptr;
  residual = nullptr;
  const std::int32_t n = 2 * zeroCrossings * oversampling + 1;
  length = n;
  step = static_cast<float*>(allocZeroed(sizeof(float) * static_cast<std::size_t>(n + 1)));
  residual = static_cast<float*>(allocZeroed(sizeof(float) * static_cast<std::size_t>(n + 1)));
  step[n] = 1.0f;
  residual[n] = 0.0f;

  const DirectDft dft(n);
  const auto count = static_cast<std::size_t>(n);
  const ZeroedArray<double> hArray(count), reArray(count), imArray(count), cArray(count);
  double* h = hArray.get();
  double* re = reArray.get();
  double* im = imArray.get();
  double* c = cArray.get();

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
}

}  // namespace vellamorn
