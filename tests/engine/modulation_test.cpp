/*
 * Checks how route commands fill and edit a ModGroup's slots, how modSum weighs and interpolates
 * the routed modulators' control points, and how groupResolution and deviceResolution choose the
 * finest control step. Each test builds the three-modulator list below and sends RouteCommands
 * through applyRouteToGroup, which looks up each source address in that list. The tests then
 * inspect the slots or the computed values. In the sum test, each modulator's values are published
 * before it is routed.
 */
#include <gtest/gtest.h>

#include "engine/device_list.h"
#include "engine/mod_group.h"
#include "engine/modulation.h"
#include "tests/engine/fixture_devices.h"

namespace vellamorn {
namespace {

using testing::putDevice;
using testing::TestModulator;
using testing::TestProbe;

// The key a route uses for a channel modulator slot: slot 2 gives 2001000 and slot 9 gives
// 2009000.
constexpr std::int32_t modulatorAddress(std::int32_t slot) { return 2 * 1000000 + slot * 1000; }

// Every route here shares target 1003001, so the tests vary only the op, source, amount and the
// newSource that Readdress uses; the empty braces zero every other field.
RouteCommand route(std::int32_t op, std::int32_t source, float amount, std::int32_t newSource = 0) {
  RouteCommand r{};
  r.op = op;
  r.target = 1003001;
  r.source = source;
  r.newSource = newSource;
  r.amount = amount;
  return r;
}

// A channel modulator list with modulators in slots 1, 2 and 3.
struct Modulators {
  DeviceList list{kChannelModulatorLayout.capacity};
  // Indexed by slot, so m[s] is the modulator in slot s; m[0] stays null because slot 0 holds
  // nothing.
  TestModulator* m[4] = {};
  Modulators() {
    for (int s = 1; s <= 3; ++s) m[s] = putDevice<TestModulator>(list, s, TestModulator::info(), false, 4);
  }
};

TEST(ModulationRoutes, AddSetRemoveAndReaddressActOnTheLowestMatchingSlot) {
  Modulators mods;
  ModGroup group;
  applyRouteToGroup(group, route(RouteCommand::Add, modulatorAddress(1), 0.5f), mods.list);
  applyRouteToGroup(group, route(RouteCommand::Add, modulatorAddress(2), 0.25f), mods.list);
  // The same source twice takes two slots and counts twice.
  applyRouteToGroup(group, route(RouteCommand::Add, modulatorAddress(1), 2.0f), mods.list);
  EXPECT_EQ(group.slots[0].source, mods.m[1]);
  EXPECT_EQ(group.slots[1].source, mods.m[2]);
  EXPECT_EQ(group.slots[2].source, mods.m[1]);
  EXPECT_EQ(group.slots[2].amount, 2.0f);

  // Set amount and remove reach only the lower of the two.
  applyRouteToGroup(group, route(RouteCommand::SetAmount, modulatorAddress(1), -1.0f), mods.list);
  EXPECT_EQ(group.slots[0].amount, -1.0f);
  EXPECT_EQ(group.slots[2].amount, 2.0f);
  // Remove resets slot 0 completely (null source, address -1, amount 0) and leaves the duplicate
  // in slot 2 untouched.
  applyRouteToGroup(group, route(RouteCommand::Remove, modulatorAddress(1), 0.0f), mods.list);
  EXPECT_EQ(group.slots[0].source, nullptr);
  EXPECT_EQ(group.slots[0].address, -1);
  EXPECT_EQ(group.slots[0].amount, 0.0f);
  EXPECT_EQ(group.slots[2].source, mods.m[1]);

  // An add fills the lowest free slot again.
  applyRouteToGroup(group, route(RouteCommand::Add, modulatorAddress(3), 0.75f), mods.list);
  EXPECT_EQ(group.slots[0].source, mods.m[3]);

  // Re-addressing keeps the modulator but changes the key.
  applyRouteToGroup(group, route(RouteCommand::Readdress, modulatorAddress(2), 0.0f, 2009000), mods.list);
  // Lookup by the old key now fails, while the new key finds the same slot, which keeps its
  // modulator and amount.
  EXPECT_EQ(group.findSlot(modulatorAddress(2)), -1);
  EXPECT_EQ(group.findSlot(2009000), 1);
  EXPECT_EQ(group.slots[1].source, mods.m[2]);
  EXPECT_EQ(group.slots[1].amount, 0.25f);

  // Unknown ops change nothing.
  const ModGroup before = group;
  // Ops 4 and -1 fall outside the known set; the copy taken just before lets every slot be
  // compared afterwards.
  applyRouteToGroup(group, route(4, modulatorAddress(3), 9.0f), mods.list);
  applyRouteToGroup(group, route(-1, modulatorAddress(3), 9.0f), mods.list);
  for (int i = 0; i < ModGroup::kSlots; ++i) {
    EXPECT_EQ(group.slots[i].source, before.slots[i].source);
    EXPECT_EQ(group.slots[i].amount, before.slots[i].amount);
  }
}

TEST(ModulationRoutes, AFullGroupDropsFurtherAddsAndAnEmptySourceLeavesTheSlotFree) {
  Modulators mods;
  ModGroup group;
  for (int i = 0; i < ModGroup::kSlots; ++i) {
    // Each amount equals its slot index, so a dropped extra add leaves the check below unchanged,
    // while an overwrite would break it.
    applyRouteToGroup(group, route(RouteCommand::Add, modulatorAddress(1 + i % 3), float(i)), mods.list);
  }
  applyRouteToGroup(group, route(RouteCommand::Add, modulatorAddress(1), 99.0f), mods.list);
  for (int i = 0; i < ModGroup::kSlots; ++i) EXPECT_EQ(group.slots[i].amount, float(i));

  // A route from a slot with no modulator stores its key but stays free, so
  // the next add overwrites it.
  ModGroup sparse;
  // Slot 9 has no modulator in the list.
  applyRouteToGroup(sparse, route(RouteCommand::Add, modulatorAddress(9), 0.5f), mods.list);
  EXPECT_EQ(sparse.slots[0].source, nullptr);
  EXPECT_EQ(sparse.slots[0].address, modulatorAddress(9));
  EXPECT_EQ(modSum(sparse, 0), 0.0f);
  applyRouteToGroup(sparse, route(RouteCommand::Add, modulatorAddress(2), 0.25f), mods.list);
  EXPECT_EQ(sparse.slots[0].source, mods.m[2]);
  EXPECT_EQ(sparse.slots[0].address, modulatorAddress(2));
}

TEST(ModulationSum, WeighsEachSourceAndInterpolatesBetweenItsPoints) {
  Modulators mods;
  ModGroup group;
  // An empty group sums to zero at every frame, including frame 256 at the block's end.
  for (int i = 0; i <= 256; i += 32) EXPECT_EQ(modSum(group, i), 0.0f);

  // Modulator 1: four points 0, 1, 2, 3 then 4 at the block's end;
  // modulator 2: one point 1, ending at -1.
  for (int k = 0; k < 4; ++k) mods.m[1]->values[k] = float(k);
  mods.m[1]->endValue = 4.0f;
  mods.m[1]->publish();
  // One point per block, so modulator 2 runs linearly from 1 at frame 0 to -1 at frame 256, while
  // modulator 1 keeps four points spaced 64 frames apart.
  mods.m[2]->output(0).setControlStep(256);
  mods.m[2]->values[0] = 1.0f;
  mods.m[2]->endValue = -1.0f;
  mods.m[2]->publish();
  applyRouteToGroup(group, route(RouteCommand::Add, modulatorAddress(1), 0.5f), mods.list);
  applyRouteToGroup(group, route(RouteCommand::Add, modulatorAddress(2), 2.0f), mods.list);

  struct Case {
    int frame;
    float expected;  // 0.5 * (frame / 64) + 2 * (1 - frame / 128)
  };
  // At frame 160, modulator 1 lies halfway between its point 2 (frame 128) and point 3 (frame
  // 192), giving 2.5 and a weighted 1.25. Modulator 2 gives 1 - 160/128 = -0.25, weighted -0.5.
  // The sum is 0.75.
  const Case cases[] = {{0, 2.0f}, {32, 1.75f}, {64, 1.5f}, {128, 1.0f}, {160, 0.75f}, {256, 0.0f}};
  for (const Case& c : cases) EXPECT_FLOAT_EQ(modSum(group, c.frame), c.expected) << c.frame;
}

TEST(ModulationResolution, TheFinestSourceWinsAndTheFirstWinsATie) {
  Modulators mods;
  ModGroup group;
  // With no routes, the group falls back to one point spanning the whole 256-frame block.
  ControlResolution r = groupResolution(group);
  EXPECT_EQ(r.points, 1);
  EXPECT_EQ(r.step, 256);

  applyRouteToGroup(group, route(RouteCommand::Add, modulatorAddress(1), 1.0f), mods.list);
  r = groupResolution(group);
  EXPECT_EQ(r.points, 4);
  EXPECT_EQ(r.step, 64);

  // A step of 1 means 256 points, finer than modulator 1's four, so it takes over the group.
  mods.m[2]->output(0).setControlStep(1);
  applyRouteToGroup(group, route(RouteCommand::Add, modulatorAddress(2), 1.0f), mods.list);
  r = groupResolution(group);
  EXPECT_EQ(r.points, 256);
  EXPECT_EQ(r.step, 1);

  // Ties are decided by position. Two sources with equal point counts but
  // marked steps show which one was taken.
  ModGroup tie;
  mods.m[2]->output(0).setControlStep(64);
  // Both sources keep four points; only the step fields are overwritten, which marks which source
  // gets chosen.
  mods.m[1]->output(0).step = 61;
  mods.m[2]->output(0).step = 62;
  applyRouteToGroup(tie, route(RouteCommand::Add, modulatorAddress(1), 1.0f), mods.list);
  applyRouteToGroup(tie, route(RouteCommand::Add, modulatorAddress(2), 1.0f), mods.list);
  EXPECT_EQ(groupResolution(tie).step, 61);

  // Across a device's groups: the finest group, the earlier one on a tie.
  Device* device = putDevice<TestProbe>(mods.list, 9, TestProbe::info(1, 3), false);
  EXPECT_EQ(deviceResolution(*device).points, 1);
  EXPECT_EQ(deviceResolution(*device).step, 256);
  applyRouteToGroup(device->group(1), route(RouteCommand::Add, modulatorAddress(2), 1.0f), mods.list);
  applyRouteToGroup(device->group(2), route(RouteCommand::Add, modulatorAddress(1), 1.0f), mods.list);
  r = deviceResolution(*device);
  EXPECT_EQ(r.points, 4);
  // Group 1 (modulator 2, step 62) and group 2 (modulator 1, step 61) tie at four points, so the
  // earlier group 1 supplies step 62.
  EXPECT_EQ(r.step, 62);
  mods.m[3]->output(0).setControlStep(8);
  applyRouteToGroup(device->group(2), route(RouteCommand::Add, modulatorAddress(3), 1.0f), mods.list);
  r = deviceResolution(*device);
  // Modulator 3's step of 8 gives 32 points, which makes group 2 finer than group 1, so group 2's
  // finest source decides the result.
  EXPECT_EQ(r.points, 32);
  EXPECT_EQ(r.step, 8);
}

}  // namespace
}  // namespace vellamorn
