/*
 * Tests two engine pieces. ParamAddress splits an integer address into scope, slot and sub by
 * decimal position and composes it back. CommandQueue is a fixed-capacity queue of tagged Command
 * records: pushes append records, and executeAll passes them to a callback in push order, then
 * empties the queue. The queue tests check that each push writes its own kind's fields, that
 * storage is reused from record 0 after execution, and that a push past capacity fails without
 * changing the count.
 */
#include <gtest/gtest.h>
#include <memory>

#include "engine/command_queue.h"
#include "engine/param_address.h"

namespace vellamorn {
namespace {

// Traced for the first case: 1029010 / 1000000 gives scope 1, the next three digits give slot 29,
// and the last three give sub 10. parameterIndex is sub / 10, so sub 10 is parameter 1 and sub 330
// is parameter 33.
TEST(ParamAddress, DecodesByTruncatingDivisionAndComposesBack) {
  struct Case {
    std::int32_t address;
    std::int32_t scope, slot, sub;
  };
  const Case cases[] = {
      {1029010, 1, 29, 10},  // channel output, parameter 1
      {1010020, 1, 10, 20},  // channel device 10, parameter 2
      {2004040, 2, 4, 40},   // channel modulator 4, parameter 4
      {32002, 0, 32, 2},     // route target: modulation input 2 of every voice output
      {2016000, 2, 16, 0},   // route source: voice modulator 16
      {3000030, 3, 0, 30},   // channel setting 3
      {330, 0, 0, 330},      // parameter 33, the largest the patches use
  };
  for (const Case& c : cases) {
    const ParamAddress a = ParamAddress::decode(c.address);
    EXPECT_EQ(a.scope, c.scope) << c.address;
    EXPECT_EQ(a.slot, c.slot) << c.address;
    EXPECT_EQ(a.sub, c.sub) << c.address;
    EXPECT_EQ(a.encode(), c.address);
    // withoutScope keeps only the slot and sub digits, so 1029010 becomes 29010.
    EXPECT_EQ(ParamAddress::withoutScope(c.address), c.slot * 1000 + c.sub);
  }
  EXPECT_EQ(ParamAddress::parameter(1, 29, 1), 1029010);
  EXPECT_EQ(ParamAddress::decode(1029010).parameterIndex(), 1);
  EXPECT_EQ(ParamAddress::decode(330).parameterIndex(), 33);
  // Unlike parameter, which stores index * 10 in sub, modInput puts the input number into sub as
  // it is: input 2 of slot 32 is 32002.
  EXPECT_EQ(ParamAddress::modInput(0, 32, 2), 32002);
}

TEST(CommandQueue, PushesWriteTheirKindsFieldsInOrderAndExecutionEmptiesTheQueue) {
  auto queue = std::make_unique<CommandQueue>();
  // The spare bytes are set to 7 so that checking spare[1] on the executed record shows that the
  // whole command reaches the record, not just its leading fields.
  DeviceCommand device{1, DeviceCommand::OpConnect, 0, 3, 1, 29, 0, {7, 7}};
  RouteCommand route{RouteCommand::Add, 32002, 2016000, 0, 0.5f};
  EXPECT_TRUE(queue->pushNoteOn(36, 127));
  EXPECT_TRUE(queue->pushSetParam(1029010, -6.0f));
  EXPECT_TRUE(queue->pushDevice(device));
  EXPECT_TRUE(queue->pushRoute(route));
  EXPECT_TRUE(queue->pushNoteOff(36));
  EXPECT_TRUE(queue->pushAllNotesOff());
  EXPECT_TRUE(queue->pushReset());
  ASSERT_EQ(queue->count(), 7);

  std::vector<Command> seen;
  // Each record is copied into seen, because the queue reuses its storage for later pushes.
  queue->executeAll([&](const Command& c) { seen.push_back(c); });
  EXPECT_EQ(queue->count(), 0);
  ASSERT_EQ(seen.size(), 7u);
  EXPECT_EQ(seen[0].kind, CommandKind::NoteOn);
  EXPECT_EQ(seen[0].note, 36);
  EXPECT_EQ(seen[0].velocity, 127);
  EXPECT_EQ(seen[1].kind, CommandKind::SetParam);
  EXPECT_EQ(seen[1].address, 1029010);
  EXPECT_EQ(seen[1].value, -6.0f);
  EXPECT_EQ(seen[2].kind, CommandKind::DeviceOp);
  EXPECT_EQ(seen[2].device.targetSlot, 29);
  EXPECT_EQ(seen[2].device.spare[1], 7);
  EXPECT_EQ(seen[3].kind, CommandKind::Route);
  EXPECT_EQ(seen[3].route.source, 2016000);
  EXPECT_EQ(seen[3].route.amount, 0.5f);
  EXPECT_EQ(seen[4].kind, CommandKind::NoteOff);
  EXPECT_EQ(seen[5].kind, CommandKind::AllNotesOff);
  EXPECT_EQ(seen[6].kind, CommandKind::Reset);

  // The next push writes record 0 again, over the old record's other fields.
  queue->pushNoteOff(40);
  EXPECT_EQ(queue->record(0).kind, CommandKind::NoteOff);
  EXPECT_EQ(queue->record(0).note, 40);
  EXPECT_EQ(queue->record(0).velocity, 127);  // stale, and never read by NoteOff
}

// The modulo keeps every pushed note within 0..127. The 2561st push returns false and leaves the
// count at 2560. Once executeAll has emptied the queue, a push succeeds again.
TEST(CommandQueue, HoldsExactly2560RecordsAndDropsTheExcess) {
  auto queue = std::make_unique<CommandQueue>();
  for (int i = 0; i < CommandQueue::kCapacity; ++i) ASSERT_TRUE(queue->pushNoteOn(i % 128, 1));
  EXPECT_FALSE(queue->pushNoteOn(1, 1));
  EXPECT_EQ(queue->count(), 2560);
  int executed = 0;
  queue->executeAll([&](const Command&) { ++executed; });
  EXPECT_EQ(executed, 2560);
  EXPECT_TRUE(queue->pushNoteOn(1, 1));
}

}  // namespace
}  // namespace vellamorn
