/*
 * Checks DirectDft against its reference forms and against sums written out here. forward must
 * give the reference's bits, with re[k] = sum x_j cos(2 pi jk/n) and im[k] = -sum x_j sin(2 pi
 * jk/n). inverseReal, fed a real and an imaginary array, must give the reference's bits and (sum
 * x_j cos - y_j sin)/n. A forward pass followed by inverseReal must return the signal.
 */
#include "dsp/direct_dft.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

#include "dsp/random.h"

namespace vellamorn {
namespace {

// Fills count values by drawBipolar from one state seeded by randomSeed(seed), so a given seed
// always gives the same signal.
std::vector<double> randomSignal(int count, std::int32_t seed) {
  std::uint32_t state = randomSeed(seed);
  std::vector<double> v(count);
  for (double& x : v) x = drawBipolar(state);
  return v;
}

// Compares raw bytes, so -0.0 against 0.0 counts as a difference; b must hold at least a.size()
// values.
bool sameBits(const std::vector<double>& a, const std::vector<double>& b) {
  return std::memcmp(a.data(), b.data(), sizeof(double) * a.size()) == 0;
}

TEST(DirectDft, BlockedTransformsGiveTheReferenceBitsAndTheTextbookValues) {
  // Odd and even lengths, with and without a partial block at the end.
  for (int n : {1, 5, 8, 13, 64, 257}) {
    const DirectDft dft(n);
    const std::vector<double> x = randomSignal(n, n);
    const std::vector<double> y = randomSignal(n, n + 1);
    std::vector<double> re(n), im(n), reRef(n), imRef(n);
    dft.forward(x.data(), re.data(), im.data());
    dft.forwardReference(x.data(), reRef.data(), imRef.data());
    EXPECT_TRUE(sameBits(re, reRef)) << n;
    EXPECT_TRUE(sameBits(im, imRef)) << n;
    std::vector<double> out(n), outRef(n);
    dft.inverseReal(x.data(), y.data(), out.data());
    dft.inverseRealReference(x.data(), y.data(), outRef.data());
    EXPECT_TRUE(sameBits(out, outRef)) << n;

    // Checks every bin up to n = 64. For n = 257 it checks only every 37th bin (k = 0, 37, ...,
    // 222, seven in all), since each check is an O(n) sum.
    for (int k = 0; k < n; k += (n > 64 ? 37 : 1)) {
      double sr = 0.0, si = 0.0, inv = 0.0;
      for (int j = 0; j < n; ++j) {
        const double angle = 2.0 * std::numbers::pi * double(j) * k / n;
        sr += x[j] * std::cos(angle);
        si -= x[j] * std::sin(angle);
        inv += x[j] * std::cos(angle) - y[j] * std::sin(angle);
      }
      ASSERT_NEAR(re[k], sr, 1e-10) << n << " bin " << k;
      ASSERT_NEAR(im[k], si, 1e-10) << n << " bin " << k;
      ASSERT_NEAR(out[k], inv / n, 1e-12) << n << " sample " << k;
    }
  }
}

TEST(DirectDft, ForwardThenInverseGivesTheSignalBack) {
  const int n = 255;
  const DirectDft dft(n);
  const std::vector<double> x = randomSignal(n, 4);
  std::vector<double> re(n), im(n), back(n);
  dft.forward(x.data(), re.data(), im.data());
  // The forward's im holds -sum x sin, i.e. the usual e^(-i...) spectrum,
  // which the inverse's real part turns back into x.
  dft.inverseReal(re.data(), im.data(), back.data());
  for (int i = 0; i < n; ++i) ASSERT_NEAR(back[i], x[i], 1e-12) << i;
}

}  // namespace
}  // namespace vellamorn
