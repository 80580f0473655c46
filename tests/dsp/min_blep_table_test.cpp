#include "dsp/min_blep_table.h"

#include <cmath>
#include <complex>
#include <gtest/gtest.h>
#include <numbers>
#include <vector>

namespace vellamorn {
namespace {

// The table the oscillators use, (16, 64), built once for this file's tests.
const MinBlepTable& programTable() {
  struct Built {
    Built() { table.build(16, 64); }
    MinBlepTable table{};
  };
  static const Built built;
  return built.table;
}

TEST(MinBlepTable, LengthEndsAndGuards) {
  const MinBlepTable& table = programTable();
  ASSERT_EQ(table.length, 2049);
  EXPECT_EQ(table.step[0], 0.0f);
  EXPECT_EQ(table.step[2048], 1.0f);
  EXPECT_EQ(table.residual[0], 1.0f);
  EXPECT_EQ(table.residual[2048], 0.0f);
  EXPECT_EQ(table.step[2049], 1.0f);
  EXPECT_EQ(table.residual[2049], 0.0f);
  for (int i = 0; i < 2049; ++i) ASSERT_EQ(table.residual[i], 1.0f - table.step[i]) << i;
}

TEST(MinBlepTable, RisesEarlyOvershootsOnceAndSettles) {
  const MinBlepTable& table = programTable();
  // Characteristic values of the minimum-phase step, one output sample apart.
  EXPECT_NEAR(table.step[64], 0.0042f, 0.001f);
  EXPECT_NEAR(table.step[128], 0.1114f, 0.001f);
  EXPECT_NEAR(table.step[192], 0.7167f, 0.001f);
  EXPECT_NEAR(table.step[256], 1.2141f, 0.001f);
  int peak = 0;
  for (int i = 0; i < table.length; ++i)
    if (table.step[i] > table.step[peak]) peak = i;
  EXPECT_EQ(peak, 254);
  EXPECT_NEAR(table.step[peak], 1.2147f, 0.001f);
  // A hint of pre-ringing just after the jump, by about 1e-5 below zero.
  for (int i = 1; i < 4; ++i) {
    EXPECT_LT(table.step[i], 0.0f) << i;
    EXPECT_GT(table.step[i], -2e-5f) << i;
  }
  // Settled to within a few thousandths over the last two output samples.
  for (int i = 2049 - 128; i < 2049; ++i) EXPECT_NEAR(table.step[i], 1.0f, 5e-3f) << i;
}

TEST(MinBlepTable, StridedReadsVisitTheExpectedNumberOfEntries) {
  // The oscillator walks the residual one output sample (64 entries) per
  // frame and stops before the end.
  const MinBlepTable& table = programTable();
  for (int start : {0, 1, 32, 64}) {
    int visited = 0;
    for (int i = start; i < table.length; i += 64) ++visited;
    EXPECT_EQ(visited, start == 0 ? 33 : 32) << start;
  }
}

TEST(MinBlepTable, SmallerBuildsRunFromZeroToOne) {
  MinBlepTable table{};
  table.build(4, 8);
  ASSERT_EQ(table.length, 65);
  EXPECT_EQ(table.step[0], 0.0f);
  EXPECT_EQ(table.step[64], 1.0f);
  EXPECT_EQ(table.step[65], 1.0f);
  table.build(2, 4);  // rebuilding releases the old arrays and resizes
  EXPECT_EQ(table.length, 17);
  EXPECT_EQ(table.step[16], 1.0f);
  EXPECT_EQ(table.residual[17], 0.0f);
}

// The step's derivative is the minimum-phase version of the windowed sinc:
// nearly the same magnitude response, and of the two the one whose energy
// arrives first. "Nearly": the odd-length cepstrum's middle pair (indices
// n/2 and n/2 + 1) is folded into one coefficient taken once, not twice, so
// the magnitude ripples by a few percent from bin to bin.
TEST(MinBlepTable, ItsImpulseHasTheSincsMagnitudeWithTheEnergyUpFront) {
  constexpr int kZ = 8;
  constexpr int kO = 16;
  MinBlepTable table{};
  table.build(kZ, kO);
  const int n = table.length;
  std::vector<double> impulse(n);
  std::vector<double> sinc(n);
  for (int i = 0; i < n; ++i) {
    impulse[i] = table.step[i] - (i > 0 ? table.step[i - 1] : 0.0f);
    const double t = double(i - kZ * kO) / kO;  // output samples from the centre
    const double x = std::numbers::pi * t;
    const double window = 0.42 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1)) +
                          0.08 * std::cos(4.0 * std::numbers::pi * i / (n - 1));
    sinc[i] = (i == kZ * kO ? 1.0 : std::sin(x) / x) * window;
  }
  auto magnitude = [&](const std::vector<double>& x, int k) {
    std::complex<double> sum = 0.0;
    for (int j = 0; j < n; ++j) sum += x[j] * std::polar(1.0, -2.0 * std::numbers::pi * j * k / n);
    return std::abs(sum);
  };
  const double impulse0 = magnitude(impulse, 0);
  const double sinc0 = magnitude(sinc, 0);
  for (int k = 0; k <= n / 2; ++k) {
    const double expected = magnitude(sinc, k) / sinc0;
    if (expected < 0.1) continue;
    EXPECT_NEAR(magnitude(impulse, k) / impulse0, expected, 0.04 * expected) << "bin " << k;
  }
  double impulseEnergy = 0.0;
  double sincEnergy = 0.0;
  for (int i = 0; i < n; ++i) {
    impulseEnergy += impulse[i] * impulse[i];
    sincEnergy += sinc[i] * sinc[i];
  }
  // Up to the sinc's centre the step has always delivered more of its energy
  // (later, its longer ringing tail lets the sinc catch up).
  double impulsePartial = 0.0;
  double sincPartial = 0.0;
  for (int i = 0; i <= kZ * kO; ++i) {
    impulsePartial += impulse[i] * impulse[i];
    sincPartial += sinc[i] * sinc[i];
    ASSERT_GE(impulsePartial / impulseEnergy + 1e-6, sincPartial / sincEnergy) << i;
  }
  // Three quarters of it within the first three output samples, where the
  // sinc has hardly begun.
  double early = 0.0;
  double sincEarly = 0.0;
  for (int i = 0; i < 3 * kO; ++i) {
    early += impulse[i] * impulse[i];
    sincEarly += sinc[i] * sinc[i];
  }
  EXPECT_GT(early / impulseEnergy, 0.75);
  EXPECT_LT(sincEarly / sincEnergy, 0.01);
}

}  // namespace
}  // namespace vellamorn
