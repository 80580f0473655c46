#include "dsp/remez.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

#include "dsp/fir_design.h"

namespace vellamorn {
namespace {

// Zero-phase amplitude of a symmetric filter at f cycles per sample, summed
// directly from the taps.
double amplitude(const double* h, int taps, double f) {
  const double centre = (taps - 1) / 2.0;
  double sum = 0.0;
  for (int n = 0; n < taps; ++n) sum += h[n] * std::cos(2.0 * std::numbers::pi * f * (n - centre));
  return sum;
}

TEST(RemezDesign, TheInterpolationPrototypeConvergesToItsKnownTaps) {
  FirDesign design{};
  const int iterations =
      design.designLowpass(767, 2, float(0.45 / 64), float(0.325 / 64), -85.0f, 0.08f);
  EXPECT_EQ(iterations, 13);  // well before the limit of 40
  ASSERT_EQ(design.numTaps, 767);
  double sum = 0.0;
  for (int n = 0; n < 767; ++n) {
    ASSERT_EQ(design.coefD[n], design.coefD[766 - n]) << n;
    ASSERT_EQ(design.coefF[n], static_cast<float>(design.coefD[n])) << n;
    sum += design.coefD[n];
  }
  EXPECT_NEAR(design.coefD[383], 0.0179445, 1e-7);
  EXPECT_NEAR(sum, 0.994575, 1e-6);
  for (int n = 767; n < 769; ++n) {
    EXPECT_EQ(design.coefF[n], 0.0f);
    EXPECT_EQ(design.coefD[n], 0.0);
  }
}

// A design of another length (or padding) replaces the arrays of the one
// before: the result is the same as a fresh design's, with its own zero pad.
TEST(RemezDesign, ADesignOfAnotherLengthReplacesThePreviousOne) {
  FirDesign fresh{};
  fresh.designLowpass(63, 3, 0.2f, 0.1f, -60.0f, 0.1f);
  FirDesign design{};
  design.designLowpass(31, 2, 0.2f, 0.1f, -60.0f, 0.1f);
  design.designLowpass(63, 3, 0.2f, 0.1f, -60.0f, 0.1f);
  ASSERT_EQ(design.numTaps, 63);
  ASSERT_EQ(design.padTaps, 3);
  for (int n = 0; n < 63; ++n) {
    ASSERT_EQ(design.coefD[n], fresh.coefD[n]) << n;
    ASSERT_EQ(design.coefF[n], fresh.coefF[n]) << n;
  }
  for (int n = 63; n < 66; ++n) {
    EXPECT_EQ(design.coefF[n], 0.0f) << n;
    EXPECT_EQ(design.coefD[n], 0.0) << n;
  }
}

// Small designs whose response can be measured over the whole band: the
// ripple must be equal (equiripple) in each band and meet the weighting.
struct LowpassCase {
  int taps;
  double passEdge, stopEdge, stopWeight;
};

class RemezLowpass : public ::testing::TestWithParam<LowpassCase> {};

TEST_P(RemezLowpass, IsSymmetricAndEquirippleWithTheWeightedRipples) {
  const LowpassCase c = GetParam();
  std::vector<double> h(c.taps);
  const double bands[] = {0.0, c.passEdge, c.stopEdge, 0.5};
  const double desired[] = {1.0, 0.0};
  const double weight[] = {1.0, c.stopWeight};
  const int iterations = remezDesign(h.data(), c.taps, 2, bands, desired, weight);
  EXPECT_LT(iterations, 40);
  for (int n = 0; n < c.taps; ++n) ASSERT_EQ(h[n], h[c.taps - 1 - n]);

  double passRipple = 0.0;
  double stopRipple = 0.0;
  const int points = 4000;
  for (int i = 0; i <= points; ++i) {
    const double f = 0.5 * i / points;
    const double a = amplitude(h.data(), c.taps, f);
    if (f <= c.passEdge) passRipple = std::max(passRipple, std::fabs(a - 1.0));
    if (f >= c.stopEdge) stopRipple = std::max(stopRipple, std::fabs(a));
  }
  // Weighted errors are equal: stopWeight * stop ripple = pass ripple.
  EXPECT_NEAR(c.stopWeight * stopRipple / passRipple, 1.0, 0.02);
  EXPECT_LT(passRipple, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Grid, RemezLowpass,
                         ::testing::Values(LowpassCase{31, 0.1, 0.2, 1.0},
                                           LowpassCase{32, 0.1, 0.2, 1.0},
                                           LowpassCase{63, 0.2, 0.25, 10.0},
                                           LowpassCase{64, 0.2, 0.25, 10.0},
                                           LowpassCase{101, 0.05, 0.1, 100.0}));

// The exchange rule on hand-made error curves: zeros between the peaks keep
// each peak a separate local extremum.
struct ExchangeCase {
  const char* name;
  std::vector<double> error;
  int r;
  std::vector<int> expected;
};

TEST(ChooseExtremals, KeepsTheLargestAlternatingPeaks) {
  const ExchangeCase cases[] = {
      // All alternate, one surplus: drop the end with the smaller error.
      {"last end smaller", {1.0, 0, -0.9, 0, 0.8, 0, -0.5}, 2, {0, 2, 4}},
      {"first end smaller", {0.5, 0, -0.9, 0, 0.8, 0, -1.5}, 2, {2, 4, 6}},
      {"ends equal: the first goes", {1.0, 0, -0.9, 0, 0.8, 0, -1.0}, 2, {2, 4, 6}},
      // Two neighbours of one sign: the smallest error up to that pair goes.
      {"same-sign pair", {1.0, 0, 0.2, 0, -0.9, 0, 0.8}, 2, {0, 4, 6}},
      // All alternate, two surplus: the smallest goes first, then the
      // smallest up to the pair that no longer alternates.
      {"two surplus", {1.0, 0, -0.3, 0, 0.8, 0, -0.9, 0, 0.7, 0, -0.95}, 3, {0, 6, 8, 10}},
      // The list holds at most 2r candidates; later extrema are not seen.
      {"candidate limit", {1.0, 0, -0.3, 0, 0.8, 0, -0.9}, 1, {0, 2}},
      // Interior extrema need a strict drop on the right, so a plateau
      // counts at its last point; the first and last grid points count
      // against their single neighbour.
      {"plateau", {0.0, 0.7, 0.7, 0.0, -0.6, -0.6, 0.0, 0.5}, 2, {2, 5, 7}},
  };
  for (const ExchangeCase& c : cases) {
    std::vector<std::int32_t> ext(c.r + 1, -1);
    std::vector<std::int32_t> scratch(2 * c.r);
    ASSERT_TRUE(chooseExtremals(c.error.data(), static_cast<std::int32_t>(c.error.size()), c.r,
                                ext.data(), scratch.data()))
        << c.name;
    EXPECT_EQ(std::vector<int>(ext.begin(), ext.end()), c.expected) << c.name;
  }
}

TEST(ChooseExtremals, TooFewCandidatesLeaveTheExtremalsAlone) {
  const double error[] = {0.0, 1.0, 0.0, -1.0, 0.0};
  std::int32_t ext[4] = {7, 8, 9, 10};
  std::int32_t scratch[6];
  EXPECT_FALSE(chooseExtremals(error, 5, 3, ext, scratch));
  EXPECT_EQ(ext[0], 7);
  EXPECT_EQ(ext[3], 10);
}

}  // namespace
}  // namespace vellamorn
