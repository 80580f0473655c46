#include "dsp/wave_table_set.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

#include "core/sample_buffer.h"

namespace vellamorn {
namespace {

constexpr int kGuard = 24;

TEST(WaveTableSet, LevelsHalveDownToOneSample) {
  struct Case {
    int base, levels;
  };
  for (const Case& c : {Case{1024, 11}, Case{1048576, 21}, Case{4, 3}}) {
    WaveTableSet set;
    set.init(c.base, kGuard);
    ASSERT_EQ(set.levelCount, c.levels) << c.base;
    ASSERT_EQ(set.levels.size(), static_cast<std::size_t>(c.levels)) << c.base;
    EXPECT_EQ(set.fft.capacity, 2 * c.base);
    for (int k = 0; k < set.levelCount; ++k) {
      EXPECT_EQ(set.levels[k]->length, c.base >> k);
      EXPECT_EQ(set.levels[k]->samples, set.levels[k]->block + kGuard);
    }
  }
}

// A set initialised again takes the new size in place of the old one (the
// old levels and work area go back to the allocator: a leak check sees any
// that do not) and builds at that size.
TEST(WaveTableSet, InitialisingAgainGivesTheNewSize) {
  WaveTableSet set;
  set.init(1024, kGuard);
  set.init(16, 4);
  ASSERT_EQ(set.baseLength, 16);
  ASSERT_EQ(set.levelCount, 5);
  ASSERT_EQ(set.levels.size(), 5u);
  EXPECT_EQ(set.fft.n, 16);
  EXPECT_EQ(set.fft.capacity, 32);
  for (int k = 0; k < set.levelCount; ++k) {
    EXPECT_EQ(set.levels[k]->length, 16 >> k);
    EXPECT_EQ(set.levels[k]->guard, 4);
  }
  Spectrum spectrum(16);
  spectrum.magnitude[0] = 1.0;
  set.build(spectrum, 1.0f);
  for (int i = 0; i < 16; ++i) {
    ASSERT_NEAR(set.levels[0]->samples[i], std::cos(2.0 * std::numbers::pi * i / 16), 1e-6) << i;
  }
  EXPECT_EQ(set.levels[0]->samples[-4], set.levels[0]->samples[12]);
}

TEST(WaveTableSet, TheFundamentalIsOneCosineCyclePeakingAtTheGainInEveryLevel) {
  WaveTableSet set;
  set.init(1024, kGuard);
  Spectrum spectrum(1024);
  spectrum.magnitude[0] = 1.0;
  const float gain = 0.8f;
  set.build(spectrum, gain);
  for (int k = 0; k < set.levelCount; ++k) {
    const WaveTable& level = *set.levels[k];
    if (level.length < 4) continue;
    float peak = 0.0f;
    for (int i = 0; i < level.length; ++i) {
      const double expected = gain * std::cos(2.0 * std::numbers::pi * i / level.length);
      ASSERT_NEAR(level.samples[i], expected, 1e-6) << "length " << level.length << " sample " << i;
      peak = std::max(peak, std::fabs(level.samples[i]));
    }
    EXPECT_EQ(level.samples[0], gain) << "length " << level.length;
    EXPECT_EQ(peak, gain) << "length " << level.length;
  }
  // The fundamental is the Nyquist component of the two-sample level and
  // appears there at full size; the one-sample level holds no signal.
  EXPECT_EQ(set.levels[9]->samples[0], gain);
  EXPECT_EQ(set.levels[9]->samples[1], -gain);
  EXPECT_EQ(set.levels[10]->samples[0], 0.0f);
}

// The closed form of a level of length 4 or more: harmonics below L/2 as delayed cosines, the
// harmonic at L/2 as half its real part alternating in sign, none above.
double expectedSample(const Spectrum& s, int length, int k) {
  double sum = 0.0;
  for (int m = 1; m < length / 2 && m <= s.count; ++m) {
    sum += s.magnitude[m - 1] * std::cos(2.0 * std::numbers::pi * m * k / length - s.phase[m - 1]);
  }
  if (length / 2 <= s.count) {
    sum += 0.5 * s.magnitude[length / 2 - 1] * std::cos(s.phase[length / 2 - 1]) * (k % 2 == 0 ? 1 : -1);
  }
  return sum;
}

TEST(WaveTableSet, LevelsMatchTheClosedFormOfTheirHarmonics) {
  WaveTableSet set;
  set.init(64, kGuard);
  Spectrum spectrum(64);
  // A few harmonics with phases, among them ones that are the Nyquist of a
  // level (4, 8, 16) and ones above it.
  const struct {
    int harmonic;
    double magnitude, phase;
  } bins[] = {{1, 1.0, 0.0}, {2, 0.5, 0.7}, {3, 0.25, -1.2}, {4, 0.3, 0.4},
              {8, 0.2, 2.5}, {16, 0.1, -0.3}, {21, 0.15, 1.0}, {32, 0.05, 0.9}};
  for (const auto& b : bins) {
    spectrum.magnitude[b.harmonic - 1] = b.magnitude;
    spectrum.phase[b.harmonic - 1] = b.phase;
  }
  set.build(spectrum, 1.0f);
  const float scale = 1.0f / [&] {
    double peak = 0.0;
    for (int k = 0; k < 64; ++k) peak = std::max(peak, std::fabs(expectedSample(spectrum, 64, k)));
    return peak;
  }();
  for (int level = 0; set.levels[level]->length >= 4; ++level) {
    const WaveTable& table = *set.levels[level];
    for (int k = 0; k < table.length; ++k) {
      ASSERT_NEAR(table.samples[k], expectedSample(spectrum, table.length, k) * scale, 1e-6)
          << "length " << table.length << " sample " << k;
    }
  }
}

TEST(WaveTableSet, AllLevelsShareLevelZerosNormalisation) {
  WaveTableSet set;
  set.init(256, kGuard);
  Spectrum spectrum(256);
  spectrum.magnitude[0] = 2.0;
  spectrum.magnitude[99] = 2.0;  // only in level 0
  set.build(spectrum, 1.0f);
  // Level 0 peaks at 4 before scaling; level 1 holds only the fundamental.
  EXPECT_NEAR(set.levels[1]->samples[0], 0.5, 1e-6);
}

TEST(WaveTableSet, GuardsRepeatTheCycleOnBothSides) {
  WaveTableSet set;
  set.init(1024, kGuard);
  Spectrum spectrum(1024);
  for (int i = 0; i < 40; ++i) {
    spectrum.magnitude[i] = 1.0 / (i + 1);
    spectrum.phase[i] = 0.3 * i;
  }
  set.build(spectrum, 0.5f);
  for (int k = 0; k < set.levelCount; ++k) {
    const WaveTable& t = *set.levels[k];
    for (int i = -kGuard; i < t.length + kGuard; ++i) {
      const int wrapped = ((i % t.length) + t.length) % t.length;
      ASSERT_EQ(t.samples[i], t.samples[wrapped]) << "length " << t.length << " index " << i;
    }
  }
  EXPECT_EQ(set.levels[0]->samples[-1], set.levels[0]->samples[1023]);
  EXPECT_EQ(set.levels[0]->samples[1024], set.levels[0]->samples[0]);

  SampleBuffer view;
  view.viewOf(set.levels[3]->samples, set.levels[3]->length);
  EXPECT_EQ(view.data[0], set.levels[3]->samples);
  EXPECT_EQ(view.frames, 128);
  EXPECT_EQ(view.channels, 1);
  EXPECT_FALSE(view.owned);
}

TEST(FftBuffer, ReserveGrowsKeepingTheSpectrumAndNeverShrinks) {
  FftBuffer buffer{};
  buffer.init(4);
  ASSERT_EQ(buffer.capacity, 8);
  for (int i = 0; i < 8; ++i) buffer.data[i] = i + 1;
  double* data = buffer.data;
  double* work = buffer.work;
  buffer.reserve(8);
  buffer.reserve(2);
  EXPECT_EQ(buffer.data, data);
  EXPECT_EQ(buffer.work, work);
  EXPECT_EQ(buffer.capacity, 8);
  buffer.reserve(32);
  EXPECT_EQ(buffer.capacity, 32);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(buffer.data[i], i + 1);
  for (int i = 8; i < 32; ++i) EXPECT_EQ(buffer.data[i], 0.0);
}

TEST(Spectrum, ClearsAndCopiesBothArrays) {
  Spectrum a(8);
  Spectrum b(8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(a.magnitude[i], 0.0);
    a.magnitude[i] = i + 1;
    a.phase[i] = -i;
  }
  a.copyTo(b);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b.phase[i], -i);
  b.clearMagnitudes();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(b.magnitude[i], 0.0);
  EXPECT_EQ(b.phase[7], -7.0);
  a.clear();
  for (int i = 0; i < 8; ++i) EXPECT_EQ(a.magnitude[i] + a.phase[i], 0.0);
}

// An empty spectrum has no bins and no arrays; initialising one again gives
// the new count with every bin zero.
TEST(Spectrum, StartsEmptyAndInitialisingAgainGivesZeroedBinsOfTheNewCount) {
  Spectrum empty;
  EXPECT_EQ(empty.count, 0);
  EXPECT_EQ(empty.magnitude, nullptr);
  empty.clear();
  Spectrum other;
  empty.copyTo(other);

  Spectrum s(4);
  s.magnitude[3] = 1.0;
  s.phase[0] = 2.0;
  s.init(6);
  ASSERT_EQ(s.count, 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(s.magnitude[i], 0.0) << i;
    EXPECT_EQ(s.phase[i], 0.0) << i;
  }
}

}  // namespace
}  // namespace vellamorn
