#include "engine/shared_tables.h"

#include <gtest/gtest.h>

#include "engine/channel.h"
#include "core/memory.h"
#include "engine/process_state.h"

namespace vellamorn {
namespace {

TEST(SharedTables, TheFirstChannelBuildsThemAndLaterOnesShareThem) {
  // Start from a process in which no channel exists yet.
  processState().minBlepTable = nullptr;
  processState().interpTable = nullptr;

  createZeroed<Channel>();
  MinBlepTable* steps = processState().minBlepTable;
  InterpTable* interpolation = processState().interpTable;
  ASSERT_NE(steps, nullptr);
  ASSERT_NE(interpolation, nullptr);
  EXPECT_EQ(steps->length, 2049);
  EXPECT_EQ(interpolation->taps, 12);
  EXPECT_EQ(interpolation->phases, 64);

  for (int i = 0; i < 3; ++i) createZeroed<Channel>();
  EXPECT_EQ(processState().minBlepTable, steps);
  EXPECT_EQ(processState().interpTable, interpolation);
  EXPECT_EQ(&ensureMinBlepTable(), steps);
  EXPECT_EQ(&ensureInterpTable(), interpolation);

  // Tests reset the process state between cases but keep the tables, which
  // never change once built.
  processState().denormalNoise = 1;
  resetProcessState();
  EXPECT_EQ(processState().denormalNoise, kDenormalNoiseSeed);
  EXPECT_EQ(processState().minBlepTable, steps);
  EXPECT_EQ(processState().interpTable, interpolation);
}

}  // namespace
}  // namespace vellamorn
