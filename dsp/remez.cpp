#include "dsp/remez.h"

#include <cmath>

#include "core/memory.h"

namespace vellamorn {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr int kGridDensity = 16;
constexpr int kMaxIterations = 40;

// The alternation set's interpolation data: abscissae x_i = cos(2*pi*f_i),
// barycentric weights ad_i and the values y_i the response takes there.
struct Interpolant {
  std::int32_t r;
  double* x;
  double* ad;
  double* y;

  // The response at a frequency whose cosine is xc (barycentric form).
  double at(double xc) const {
    double numer = 0.0;
    double denom = 0.0;
    for (std::int32_t i = 0; i <= r; ++i) {
      double c = xc - x[i];
      if (std::fabs(c) < 1.0e-7) return y[i];
      c = ad[i] / c;
      denom += c;
      numer += c * y[i];
    }
    return numer / denom;
  }
};

// Barycentric weights, deviation delta and extremal values for the current
// extremals. The products of 2(x_i - x_k) are formed in ld interleaved passes
// so that factors from near and far points alternate and the running product
// neither overflows nor underflows for a few hundred points.
void computeParameters(Interpolant& p, const std::int32_t* ext, const double* gridCos,
                       const double* d, const double* w) {
  const std::int32_t r = p.r;
  for (std::int32_t i = 0; i <= r; ++i) p.x[i] = gridCos[ext[i]];
  const std::int32_t ld = (r - 1) / 15 + 1;
  for (std::int32_t i = 0; i <= r; ++i) {
    double product = 1.0;
    const double xi = p.x[i];
    for (std::int32_t j = 0; j < ld; ++j) {
      for (std::int32_t k = j; k <= r; k += ld) {
        if (k != i) product *= 2.0 * (xi - p.x[k]);
      }
    }
    if (std::fabs(product) < 0.00001) product = 0.00001;
    p.ad[i] = 1.0 / product;
  }
  double numer = 0.0;
  double denom = 0.0;
  double sign = 1.0;
  for (std::int32_t i = 0; i <= r; ++i) {
    numer += p.ad[i] * d[ext[i]];
    denom += sign * p.ad[i] / w[ext[i]];
    sign = -sign;
  }
  const double delta = numer / denom;
  sign = 1.0;
  for (std::int32_t i = 0; i <= r; ++i) {
    p.y[i] = d[ext[i]] - sign * delta / w[ext[i]];
    sign = -sign;
  }
}

bool converged(std::int32_t r, const std::int32_t* ext, const double* e) {
  double maxError = std::fabs(e[ext[0]]);
  double minError = maxError;
  for (std::int32_t i = 1; i <= r; ++i) {
    const double v = std::fabs(e[ext[i]]);
    if (v < minError) minError = v;
    if (v > maxError) maxError = v;
  }
  return (maxError - minError) / maxError < 0.0001;
}

}  // namespace

bool chooseExtremals(const double* e, std::int32_t gridSize, std::int32_t r, std::int32_t* ext,
                     std::int32_t* found) {
  const std::int32_t limit = 2 * r;
  std::int32_t k = 0;
  auto add = [&](std::int32_t j) {
    if (k < limit) found[k++] = j;
  };
  if ((e[0] > 0.0 && e[0] > e[1]) || (e[0] < 0.0 && e[0] < e[1])) add(0);
  for (std::int32_t j = 1; j < gridSize - 1; ++j) {
    if ((e[j] >= e[j - 1] && e[j] > e[j + 1] && e[j] > 0.0) ||
        (e[j] <= e[j - 1] && e[j] < e[j + 1] && e[j] < 0.0)) {
      add(j);
    }
  }
  const std::int32_t last = gridSize - 1;
  if ((e[last] > 0.0 && e[last] > e[last - 1]) || (e[last] < 0.0 && e[last] < e[last - 1])) {
    add(last);
  }
  if (k < r + 1) return false;

  // Remove one candidate at a time: the smallest error up to the first pair
  // that fails to alternate; if all alternate and just one is surplus, the
  // end with the smaller error.
  while (k > r + 1) {
    bool up = e[found[0]] > 0.0;
    std::int32_t smallest = 0;
    bool alternates = true;
    for (std::int32_t j = 1; j < k; ++j) {
      if (std::fabs(e[found[j]]) < std::fabs(e[found[smallest]])) smallest = j;
      if (up && e[found[j]] < 0.0) {
        up = false;
      } else if (!up && e[found[j]] > 0.0) {
        up = true;
      } else {
        alternates = false;
        break;
      }
    }
    if (alternates && k - (r + 1) == 1) {
      smallest = std::fabs(e[found[k - 1]]) < std::fabs(e[found[0]]) ? k - 1 : 0;
    }
    for (std::int32_t j = smallest; j < k - 1; ++j) found[j] = found[j + 1];
    --k;
  }
  for (std::int32_t i = 0; i <= r; ++i) ext[i] = found[i];
  return true;
}

std::int32_t remezDesign(double* h, std::int32_t numTaps, std::int32_t numBands,
                         const double* bands, const double* desired, const double* weight) {
  const bool odd = numTaps % 2 != 0;
  const std::int32_t r = numTaps / 2 + (odd ? 1 : 0);  // approximating cosines

  std::int32_t gridCapacity = 0;
  for (std::int32_t b = 0; b < numBands; ++b) {
    gridCapacity += static_cast<std::int32_t>(2 * r * kGridDensity * (bands[2 * b + 1] - bands[2 * b]) + 0.5);
  }
  // The per-band point count below is rounded from the same quantity by a
  // different expression; the slack absorbs a one-point difference per band.
  gridCapacity += numBands;

  // Work arrays, returned when the design ends.
  const auto gridCount = static_cast<std::size_t>(gridCapacity);
  const auto pointCount = static_cast<std::size_t>(r + 1);
  const ZeroedArray<double> gridArray(gridCount), dArray(gridCount), wArray(gridCount), gridCosArray(gridCount),
      eArray(gridCount), responseArray(static_cast<std::size_t>(numTaps / 2 + 1));
  const ZeroedArray<std::int32_t> extArray(pointCount), foundArray(static_cast<std::size_t>(2 * r));
  const ZeroedArray<double> xArray(pointCount), adArray(pointCount), yArray(pointCount);
  double* grid = gridArray.get();
  double* d = dArray.get();
  double* w = wArray.get();
  double* gridCos = gridCosArray.get();
  double* e = eArray.get();
  std::int32_t* ext = extArray.get();
  std::int32_t* found = foundArray.get();
  double* response = responseArray.get();
  Interpolant p{r, xArray.get(), adArray.get(), yArray.get()};

  // Dense grid, spaced 1/16 of the spacing of r evenly spread extremals; each
  // band's last point sits exactly on its upper edge.
  const double delf = 0.5 / (kGridDensity * r);
  std::int32_t gridSize = 0;
  for (std::int32_t b = 0; b < numBands; ++b) {
    double f = bands[2 * b];
    const double upper = bands[2 * b + 1];
    const std::int32_t points = static_cast<std::int32_t>((upper - f) / delf + 0.5);
    for (std::int32_t i = 0; i < points && gridSize < gridCapacity; ++i) {
      grid[gridSize] = f;
      d[gridSize] = desired[b];
      w[gridSize] = weight[b];
      f += delf;
      ++gridSize;
    }
    if (points > 0) grid[gridSize - 1] = upper;
  }
  // An even length has a zero at f = 0.5: approximate A(f) / cos(pi f) instead.
  if (!odd) {
    for (std::int32_t j = 0; j < gridSize; ++j) {
      const double c = std::cos(kPi * grid[j]);
      d[j] /= c;
      w[j] *= c;
    }
  }
  // The grid never moves, so its cosines are taken once.
  for (std::int32_t j = 0; j < gridSize; ++j) gridCos[j] = std::cos(2.0 * kPi * grid[j]);

  for (std::int32_t i = 0; i <= r; ++i) ext[i] = i * (gridSize - 1) / r;

  std::int32_t iterations = 0;
  while (iterations < kMaxIterations) {
    ++iterations;
    computeParameters(p, ext, gridCos, d, w);
    for (std::int32_t j = 0; j < gridSize; ++j) e[j] = w[j] * (d[j] - p.at(gridCos[j]));
    if (!chooseExtremals(e, gridSize, r, ext, found)) break;
    if (converged(r, ext, e)) break;
  }
  computeParameters(p, ext, gridCos, d, w);

  // Sample the optimal amplitude response at k / numTaps and design the
  // taps from those samples (frequency sampling).
  for (std::int32_t k = 0; k <= numTaps / 2; ++k) {
    const double c = odd ? 1.0 : std::cos(kPi * k / numTaps);
    response[k] = p.at(std::cos(2.0 * kPi * (static_cast<double>(k) / numTaps))) * c;
  }
  const double m = (numTaps - 1) / 2.0;
  const std::int32_t lastK = odd ? (numTaps - 1) / 2 : numTaps / 2 - 1;
  // h is exactly symmetric: the mirrored tap has the negated argument.
  for (std::int32_t n = 0; n < (numTaps + 1) / 2; ++n) {
    double value = response[0];
    for (std::int32_t k = 1; k <= lastK; ++k) {
      value += 2.0 * response[k] * std::cos(2.0 * kPi * (n - m) * k / numTaps);
    }
    h[n] = value / numTaps;
    h[numTaps - 1 - n] = h[n];
  }
  return iterations;
}

}  // namespace vellamorn
