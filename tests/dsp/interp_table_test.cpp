#include "dsp/interp_table.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <gtest/gtest.h>
#include <utility>
#include <vector>

namespace vellamorn {
namespace {

// Tap t of phase i as stored: rows hold taps 11..8, 7..4, 3..0 in groups of
// four, each group followed by its four differences.
// The table the spectral oscillators use, (12, 64), built once for this
// file's tests.
const InterpTable& programTable() {
  struct Built {
    Built() { table.build(12, 64); }
    InterpTable table{};
  };
  static const Built built;
  return built.table;
}

float tap(const InterpTable& table, int phase, int t) {
  const int g = (11 - t) / 4;
  const int m = (11 - t) % 4;
  return table.row(phase)[8 * g + m];
}

float difference(const InterpTable& table, int phase, int t) {
  const int g = (11 - t) / 4;
  const int m = (11 - t) % 4;
  return table.row(phase)[8 * g + 4 + m];
}

TEST(InterpTable, RowsAreAlignedPhasesSumToOneAndDifferencesLinkThePhases) {
  const InterpTable& table = programTable();
  ASSERT_EQ(table.taps, 12);
  ASSERT_EQ(table.phases, 64);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.rows) % 16, 0u);
  for (int i = 0; i < 64; ++i) {
    float sum = 0.0f;
    float differences = 0.0f;
    for (int t = 0; t < 12; ++t) {
      sum += tap(table, i, t);
      differences += difference(table, i, t);
      // The difference reaches the next phase of the same tap, or from the
      // last phase to phase 0 of the next tap.
      const float next = i < 63 ? tap(table, i + 1, t) : (t < 11 ? tap(table, 0, t + 1) : 0.0f);
      ASSERT_NEAR(tap(table, i, t) + difference(table, i, t), next, 1e-7f) << "phase " << i << " tap " << t;
    }
    EXPECT_NEAR(sum, 1.0f, 1e-6f) << "phase " << i;
    // Differences sum to about 0; the last phase's lead to the next tap, so
    // they lose tap 0 of phase 0.
    const float expectedDifferences = i < 63 ? 0.0f : -tap(table, 0, 0);
    EXPECT_NEAR(differences, expectedDifferences, 1e-6f) << "phase " << i;
  }
}

// A second build replaces the first one's rows with those of its own size:
// the same rows as a table that was built only once.
TEST(InterpTable, BuildingAgainGivesTheRowsOfTheNewSize) {
  InterpTable table{};
  table.build(8, 4);
  ASSERT_EQ(table.taps, 8);
  ASSERT_EQ(table.phases, 4);
  table.build(12, 64);
  ASSERT_EQ(table.taps, 12);
  ASSERT_EQ(table.phases, 64);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table.rows) % 16, 0u);
  const InterpTable& once = programTable();
  for (int i = 0; i < 64; ++i) {
    for (int k = 0; k < 24; ++k) ASSERT_EQ(table.row(i)[k], once.row(i)[k]) << "phase " << i << " entry " << k;
  }
}

TEST(InterpTable, KnownRowsOfThePrototype) {
  const InterpTable& table = programTable();
  // Row 63 holds the prototype's centre at tap 5 and is symmetric about it.
  EXPECT_NEAR(tap(table, 63, 5), 1.155086f, 1e-6f);
  EXPECT_NEAR(tap(table, 63, 4), -0.133162f, 1e-6f);
  for (int d = 1; d <= 5; ++d) EXPECT_FLOAT_EQ(tap(table, 63, 5 - d), tap(table, 63, 5 + d)) << d;
  EXPECT_EQ(tap(table, 63, 11), 0.0f);
  // Row 0: an integer position does not return the sample itself.
  const float row0[12] = {0.001139f, -0.008750f, 0.022416f, -0.051674f, 0.090861f, -0.120003f,
                          1.153138f, -0.145131f, 0.096593f, -0.051750f, 0.021507f, -0.008346f};
  for (int t = 0; t < 12; ++t) EXPECT_NEAR(tap(table, 0, t), row0[t], 1e-6f) << "tap " << t;
}

TEST(InterpTable, ReadsAConstantBackAtAnyPosition) {
  const InterpTable& table = programTable();
  std::vector<float> samples(64, 0.75f);
  const float tap0Phase0 = tap(table, 0, 0);
  for (double position = 5.0; position < 50.0; position += 0.0371) {
    const double f = position - std::floor(position);
    const float value = table.read(samples.data(), position);
    if (f < 63.0 / 64.0) {
      ASSERT_NEAR(value, 0.75f, 2e-6f) << position;
    } else {
      // In the last phase interval the blend runs towards phase 0 of the next
      // tap, whose tap 0 would multiply the sample after the window: the
      // weights then sum to 1 - frac * (tap 0 of phase 0), about 1 - 0.00114.
      const float frac = 64.0f * static_cast<float>(f) - 63.0f;
      ASSERT_NEAR(value, 0.75f * (1.0f - frac * tap0Phase0), 2e-6f) << position;
    }
  }
}

TEST(InterpTable, APositionPicksItsPhaseAndTheTwelveSamplesAroundIt) {
  // A unit impulse at c + 6 - t reads back the coefficient of tap t in the
  // phase of the fraction (no blend when the fraction is a whole number of
  // phase steps): c + 0.5 is phase 32.
  const InterpTable& table = programTable();
  const int c = 20;
  for (const auto& [fraction, phase] : {std::pair{0.0, 0}, std::pair{0.5, 32}, std::pair{63.0 / 64.0, 63},
                                       std::pair{1.0 / 64.0, 1}}) {
    for (int t = 0; t < 12; ++t) {
      std::vector<float> samples(48, 0.0f);
      samples[c + 6 - t] = 1.0f;
      EXPECT_EQ(table.read(samples.data(), c + fraction), tap(table, phase, t))
          << "fraction " << fraction << " tap " << t;
    }
  }
  // Samples outside c - 5 .. c + 6 are not read.
  std::vector<float> samples(48, 1e30f);
  for (int i = c - 5; i <= c + 6; ++i) samples[i] = 1.0f;
  EXPECT_NEAR(table.read(samples.data(), c + 0.25), 1.0f, 2e-6f);
}

// The reference: sum over taps of samples[c + 6 - t] * (tap + frac * diff),
// from the stored coefficients in plain tap order.
double referenceRead(const InterpTable& table, const float* samples, double position) {
  const int c = static_cast<int>(position);
  const float d = 64.0f * static_cast<float>(position - c);
  const int phase = static_cast<int>(d);
  const float frac = d - static_cast<float>(phase);
  double sum = 0.0;
  for (int t = 0; t < 12; ++t) {
    sum += samples[c + 6 - t] * (double(tap(table, phase, t)) + double(frac) * difference(table, phase, t));
  }
  return sum;
}

TEST(InterpTable, ReadWeighsTheTwelveNeighboursWithTheBlendedPhase) {
  const InterpTable& table = programTable();
  std::vector<float> samples(40);
  for (int i = 0; i < 40; ++i) samples[i] = std::sin(0.9 * i) + 0.1f * (i % 3);
  for (double position : {10.0, 10.5, 10.015625, 12.3, 17.999, 20.75, 25.123456}) {
    EXPECT_NEAR(table.read(samples.data(), position), referenceRead(table, samples.data(), position), 1e-5)
        << position;
  }
  // Half way between samples is phase 32 with nothing to blend: a position
  // just below gives nearly the same value.
  EXPECT_NEAR(table.read(samples.data(), 10.5), table.read(samples.data(), 10.5 - 1e-9), 1e-5);
  // A low sine, well inside the pass band, reads back as the sine itself
  // within the pass-band ripple (0.08 dB). The prototype's centre sits one
  // phase step past tap 6, so the read lands 1/64 sample later.
  std::vector<float> sine(200);
  const double w = 2.0 * 3.141592653589793 * 0.05;
  for (int i = 0; i < 200; ++i) sine[i] = static_cast<float>(std::sin(w * i));
  for (double position = 20.0; position < 180.0; position += 0.731) {
    ASSERT_NEAR(table.read(sine.data(), position), std::sin(w * (position + 1.0 / 64.0)), 0.01)
        << position;
  }
}

// The vector read against the lane-by-lane reference: the same bits at
// positions on and between phases and samples, over loud and tiny signals.
TEST(InterpTable, TheVectorReadGivesThePlainReadsBitsExactly) {
  const InterpTable& table = programTable();
  std::vector<float> samples(1024 + 48);
  std::uint32_t seed = 7u;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float scale = i % 7 == 0 ? 1e-30f : 1.0f;
    samples[i] = scale * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  const float* start = samples.data() + 24;
  for (int k = 0; k < 20000; ++k) {
    seed = seed * 1664525u + 1013904223u;
    const double position = k < 64 ? 100.0 + k / 64.0 : (seed >> 10) * (1000.0 / 4194304.0);
    ASSERT_EQ(std::bit_cast<std::uint32_t>(table.read(start, position)),
              std::bit_cast<std::uint32_t>(table.readPlain(start, position)))
        << position;
  }
}

// Four reads at a time against one plain read after another: the same bits
// added to what the output held, for every count (the tail past the last
// four included), over positions on phases, between them and at the ends of
// the table, and for a table of another width than the program's.
TEST(InterpTable, AddingReadsFourAtATimeGivesThePlainReadsBitsExactly) {
  InterpTable wide{};
  wide.build(16, 32);
  const InterpTable* tables[] = {&programTable(), &wide};
  std::vector<float> samples(1024 + 48);
  std::uint32_t seed = 11u;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    seed = seed * 1664525u + 1013904223u;
    const float scale = i % 5 == 0 ? 1e-30f : 1.0f;
    samples[i] = scale * (static_cast<float>(seed >> 8) / 8388608.0f - 1.0f);
  }
  const float* start = samples.data() + 24;
  for (const InterpTable* table : tables) {
    for (int count : {0, 1, 3, 4, 7, 512}) {
      std::vector<double> positions(static_cast<std::size_t>(count));
      for (int i = 0; i < count; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int kind = i % 4;
        positions[i] = kind == 0   ? (seed >> 22) + (seed % 64) / 64.0
                       : kind == 1 ? (seed >> 10) * (1024.0 / 4194304.0)
                       : kind == 2 ? (seed % 2 == 0 ? 0.0 : 1024.0)
                                   : 1023.999999;
      }
      std::vector<float> vector(static_cast<std::size_t>(count) + 1, 0.25f);
      std::vector<float> plain = vector;
      table->addReads(start, positions.data(), count, vector.data());
      table->addReadsPlain(start, positions.data(), count, plain.data());
      for (int i = 0; i <= count; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(vector[i]), std::bit_cast<std::uint32_t>(plain[i]))
            << "taps " << table->taps << " count " << count << " at " << i;
      }
      if (count > 0) {
        EXPECT_NE(plain[0], 0.25f);
      }
      EXPECT_EQ(plain[count], 0.25f);  // nothing past the count
    }
  }
}

}  // namespace
}  // namespace vellamorn
