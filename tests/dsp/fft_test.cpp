/*
 * Checks the complex and real FFTs against a term-by-term DFT built here, and checks the large
 * complex transform bit for bit against its stage-by-stage reference. Complex data is interleaved
 * as re, im pairs of nn points. The real transform packs bin 0 in slot 0, the real part of bin n/2
 * in slot 1, and bins 1 to n/2 - 1 as pairs from slot 2. Its inverse returns n/2 times the signal,
 * so a round trip scales by n/2.
 */
#include "dsp/fft.h"

#include <cmath>
#include <complex>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

#include "dsp/random.h"

namespace vellamorn {
namespace {

using Complex = std::complex<double>;

// The reference: X_k = sum_j x_j e^(sign 2 pi i jk / n), term by term.
std::vector<Complex> directDft(const std::vector<Complex>& x, int sign) {
  const int n = static_cast<int>(x.size());
  std::vector<Complex> out(n);
  for (int k = 0; k < n; ++k) {
    Complex sum = 0.0;
    for (int j = 0; j < n; ++j) {
      // Reducing j*k modulo n before scaling keeps the angle below 2 pi, so cos and sin see small
      // arguments and the reference stays accurate at the larger sizes; the product is formed in
      // long.
      const double angle = sign * 2.0 * std::numbers::pi * double((long(j) * k) % n) / n;
      sum += x[j] * Complex(std::cos(angle), std::sin(angle));
    }
    out[k] = sum;
  }
  return out;
}

std::vector<double> randomSignal(int count, std::int32_t seed) {
  std::uint32_t state = randomSeed(seed);
  std::vector<double> v(count);
  for (double& x : v) x = drawBipolar(state);
  return v;
}

TEST(FftComplex, MatchesADirectDftForBothSignsAndManySizes) {
  for (int nn : {1, 2, 4, 8, 16, 64, 512}) {
    for (int sign : {+1, -1}) {
      // The 2 nn values become nn complex points, and the seed nn + sign gives each size and sign
      // its own signal.
      const std::vector<double> raw = randomSignal(2 * nn, nn + sign);
      std::vector<Complex> x(nn);
      for (int j = 0; j < nn; ++j) x[j] = Complex(raw[2 * j], raw[2 * j + 1]);
      std::vector<double> data = raw;
      fftComplex(data.data(), nn, sign);
      const std::vector<Complex> expected = directDft(x, sign);
      for (int k = 0; k < nn; ++k) {
        // The tolerance grows with the size, 1e-12 per point, or about 5e-10 at nn = 512, since
        // rounding builds up over the sums.
        ASSERT_NEAR(data[2 * k], expected[k].real(), 1e-12 * nn) << "nn " << nn << " sign " << sign << " bin " << k;
        ASSERT_NEAR(data[2 * k + 1], expected[k].imag(), 1e-12 * nn) << "nn " << nn << " sign " << sign << " bin " << k;
      }
    }
  }
}

TEST(FftComplex, LargeTransformsGiveTheBitsOfTheStageByStageReference) {
  // Sizes below, at and above the span that runs block by block.
  for (int nn : {1024, 2048, 4096, 8192, 131072}) {
    for (int sign : {+1, -1}) {
      const std::vector<double> x = randomSignal(2 * nn, nn - sign);
      std::vector<double> fast = x;
      std::vector<double> reference = x;
      fftComplex(fast.data(), nn, sign);
      fftComplexReference(reference.data(), nn, sign);
      // A byte comparison means the blocked path must give exactly the reference's results, not
      // just agree closely.
      ASSERT_EQ(std::memcmp(fast.data(), reference.data(), sizeof(double) * fast.size()), 0)
          << "nn " << nn << " sign " << sign;
    }
  }
}

TEST(FftReal, ForwardPacksTheDirectDftOfARealSignal) {
  for (int n : {4, 8, 16, 32, 256, 2048}) {
    const std::vector<double> raw = randomSignal(n, 7 * n);
    std::vector<Complex> x(raw.begin(), raw.end());
    const std::vector<Complex> expected = directDft(x, +1);
    std::vector<double> data = raw;
    fftReal(data.data(), n, +1);
    const double tolerance = 1e-12 * n;
    // Bins 0 and n/2 are both real for a real input, so they share the first pair: data[1] holds
    // the Nyquist bin's real part, not bin 0's zero imaginary part.
    EXPECT_NEAR(data[0], expected[0].real(), tolerance) << "n " << n;
    EXPECT_NEAR(data[1], expected[n / 2].real(), tolerance) << "n " << n;
    for (int k = 1; k < n / 2; ++k) {
      ASSERT_NEAR(data[2 * k], expected[k].real(), tolerance) << "n " << n << " bin " << k;
      ASSERT_NEAR(data[2 * k + 1], expected[k].imag(), tolerance) << "n " << n << " bin " << k;
    }
  }
}

TEST(FftReal, InverseGivesHalfTheLengthTimesTheSignal) {
  for (int n : {4, 8, 64, 1024}) {
    const std::vector<double> x = randomSignal(n, n + 3);
    std::vector<double> data = x;
    fftReal(data.data(), n, +1);
    fftReal(data.data(), n, -1);
    // For n = 4 the round trip gives 2 x_j; the tolerance is 1e-11 per point.
    for (int j = 0; j < n; ++j) ASSERT_NEAR(data[j], x[j] * n / 2, 1e-11 * n) << "n " << n << " j " << j;
  }
}

TEST(FftReal, InverseTurnsPackedHarmonicsIntoCosinesAndSines) {
  // Harmonic m holding A + iB comes out as A cos + B sin with no 2/n factor;
  // D in the Nyquist slot as (D/2)(-1)^j; F_0 in slot 0 as F_0 / 2.
  struct Case {
    int n, m;
    double a, b, nyquist, dc;
  };
  for (const Case& c : {Case{4, 1, 0.75, -0.5, 0.0, 0.0}, Case{16, 3, 1.0, 0.0, 0.0, 0.0},
                        Case{16, 7, -0.25, 2.0, 0.0, 0.0}, Case{64, 1, 0.0, 0.0, 3.0, 0.0},
                        Case{64, 5, 0.5, 0.5, -1.0, 4.0}}) {
    std::vector<double> data(c.n, 0.0);
    data[0] = c.dc;
    data[1] = c.nyquist;
    // m is at least 1, so these slots start at 2 and never touch the DC or Nyquist slots; with dc
    // = 4 in the last case, the constant term is 2.
    data[2 * c.m] += c.a;
    data[2 * c.m + 1] += c.b;
    fftReal(data.data(), c.n, -1);
    for (int j = 0; j < c.n; ++j) {
      const double angle = 2.0 * std::numbers::pi * j * c.m / c.n;
      const double expected = c.a * std::cos(angle) + c.b * std::sin(angle) +
                              c.nyquist / 2.0 * (j % 2 == 0 ? 1.0 : -1.0) + c.dc / 2.0;
      ASSERT_NEAR(data[j], expected, 1e-12) << "n " << c.n << " m " << c.m << " j " << j;
    }
  }
}

}  // namespace
}  // namespace vellamorn
