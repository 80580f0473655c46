#include "dsp/half_band.h"

#include <algorithm>
#include <cmath>

#include "dsp/fast_math.h"

namespace vellamorn {

namespace {

constexpr double kPi = 3.141592653589793;

// Adds terms until and including the first whose magnitude is not above
// 1e-100; the q-series below converge very fast for q well below 1.
template <class Term>
double sumSeries(int first, Term term) {
  double sum = 0.0;
  for (int m = first;; ++m) {
    const double t = term(m);
    sum += t;
    if (!(std::fabs(t) > 1e-100)) break;
  }
  return sum;
}

// One first-order all-pass section: out = coef * (in - lastOut) + lastIn.
inline float allPass(float v, float c, float& lastIn, float& lastOut) {
  const float old = lastIn;
  lastIn = v;
  v = (v - lastOut) * c + old;
  lastOut = v;
  return v;
}

}  // namespace

void HalfBand::design(double transition, double stopbandDb) {
  // Elliptic half-band design: the selectivity k and nome q of the filter,
  // the order needed for the attenuation, then each all-pass coefficient from
  // the theta-function series of its pole.
  const double k = std::pow(std::tan((kPi - 2.0 * transition) / 4.0), 2.0);
  const double s = std::sqrt(std::sqrt(1.0 - k * k));
  const double e = 0.5 * (1.0 - s) / (1.0 + s);
  const double e4 = e * e * e * e;
  const double q = e * (1.0 + e4 * (2.0 + e4 * (15.0 + 150.0 * e4)));
  const double g = dbToGain(static_cast<float>(stopbandDb));
  const double a = g * g / (1.0 - g * g);
  int order = static_cast<int>(std::ceil(std::log(a * a / 16.0) / std::log(q)));
  if (order % 2 == 0) ++order;
  if (order == 1) order = 3;
  count = std::min((order - 1) / 2, kMaxSections);

  for (int i = 0; i < count; ++i) {
    const int c = i + 1;
    const double num = sumSeries(0, [&](int m) {
      const double sign = (m % 2 == 0) ? 1.0 : -1.0;
      return sign * std::pow(q, m * (m + 1)) * std::sin((2 * m + 1) * c * kPi / order);
    });
    const double den = sumSeries(1, [&](int m) {
      const double sign = (m % 2 == 0) ? 1.0 : -1.0;
      return sign * std::pow(q, m * m) * std::cos(2 * m * c * kPi / order);
    });
    const double w = 2.0 * std::pow(q, 0.25) * num / (2.0 * den + 1.0);
    const double u = w * w;
    const double xx = std::sqrt((1.0 - k * u) * (1.0 - u / k)) / (1.0 + u);
    coef[i] = static_cast<float>((1.0 - xx) / (1.0 + xx));
  }
}

void HalfBand::reset() {
  for (int ch = 0; ch < 2; ++ch) {
    for (int i = 0; i < kMaxSections; ++i) {
      x[ch][i] = 0.0f;
      y[ch][i] = 0.0f;
    }
  }
}

// Both channels advance together, frame by frame: each section's recursion
// waits on its own previous output, and the other channel's independent
// recursion fills that wait.
void HalfBand::upsample(SampleBuffer& input, SampleBuffer& output, std::uint32_t& denormalNoise) {
  input.addDenormalNoise(denormalNoise);
  const int channels = std::min(input.channels, 2);
  const int pairs = count / 2;
  const bool odd = count % 2 != 0;
  for (int j = 0; j < input.frames; ++j) {
    for (int ch = 0; ch < channels; ++ch) {
      float* xs = x[ch];
      float* ys = y[ch];
      float a = input.data[ch][j];
      float b = a;
      for (int p = 0; p < pairs; ++p) {
        a = allPass(a, coef[2 * p], xs[2 * p], ys[2 * p]);
        b = allPass(b, coef[2 * p + 1], xs[2 * p + 1], ys[2 * p + 1]);
      }
      if (odd) a = allPass(a, coef[count - 1], xs[count - 1], ys[count - 1]);
      output.data[ch][2 * j] = a;
      output.data[ch][2 * j + 1] = b;
    }
  }
}

void HalfBand::downsample(const SampleBuffer& input, SampleBuffer& output) {
  const int channels = std::min(input.channels, 2);
  const int pairs = count / 2;
  const bool odd = count % 2 != 0;
  for (int j = 0; j < output.frames; ++j) {
    for (int ch = 0; ch < channels; ++ch) {
      float* xs = x[ch];
      float* ys = y[ch];
      float a = input.data[ch][2 * j + 1];
      float b = input.data[ch][2 * j];
      for (int p = 0; p < pairs; ++p) {
        a = allPass(a, coef[2 * p], xs[2 * p], ys[2 * p]);
        b = allPass(b, coef[2 * p + 1], xs[2 * p + 1], ys[2 * p + 1]);
      }
      if (odd) a = allPass(a, coef[count - 1], xs[count - 1], ys[count - 1]);
      output.data[ch][j] = 0.5f * (a + b);
    }
  }
}

}  // namespace vellamorn
