#include "engine/shared_tables.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace vellamorn {
namespace {

TEST(SharedTables, BuildsBothTablesAtTheSizesTheDevicesRead) {
  const SharedTables tables;
  // The oscillators' step: 16 zero crossings a side, 64 entries per sample.
  const MinBlepTable& steps = tables.minBlep();
  ASSERT_NE(steps.step, nullptr);
  ASSERT_NE(steps.residual, nullptr);
  EXPECT_EQ(steps.length, 2 * 16 * 64 + 1);
  EXPECT_EQ(steps.step[0], 0.0f);
  EXPECT_EQ(steps.step[steps.length - 1], 1.0f);
  // The spectral oscillators' interpolator: 12 taps, 64 phases.
  const InterpTable& interpolation = tables.interp();
  ASSERT_NE(interpolation.rows, nullptr);
  EXPECT_EQ(interpolation.taps, 12);
  EXPECT_EQ(interpolation.phases, 64);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(interpolation.rows) % 16, 0u);
}

TEST(SharedTables, EverySetHoldsTheSameDataInItsOwnArrays) {
  // Two synthesizers in one program build their own tables, which must not
  // differ by a bit or their renders would.
  const SharedTables a;
  const SharedTables b;
  ASSERT_EQ(a.minBlep().length, b.minBlep().length);
  EXPECT_NE(a.minBlep().step, b.minBlep().step);
  EXPECT_NE(a.interp().rows, b.interp().rows);
  for (int i = 0; i <= a.minBlep().length; ++i) {
    ASSERT_EQ(a.minBlep().step[i], b.minBlep().step[i]) << i;
    ASSERT_EQ(a.minBlep().residual[i], b.minBlep().residual[i]) << i;
  }
  const int rowFloats = 2 * a.interp().taps;
  for (int p = 0; p < a.interp().phases; ++p) {
    for (int k = 0; k < rowFloats; ++k) {
      ASSERT_EQ(a.interp().row(p)[k], b.interp().row(p)[k]) << "phase " << p << " entry " << k;
    }
  }
}

}  // namespace
}  // namespace vellamorn
