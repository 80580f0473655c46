/*
 * Every push method hands the private push template a filler that writes only its own kind's
 * fields into the next free record, under the queue's lock, and answers false once all 2560
 * records are taken. executeAll later empties the queue, and state saves or restores the count and
 * the queued records.
 */
#include "engine/command_queue.h"

namespace vellamorn {

bool CommandQueue::pushNoteOn(std::int32_t note, std::int32_t velocity) {
  // The lambda captures the arguments by reference; push calls it before returning, so they are
  // still alive.
  return push([&](Command& record) {
    record.kind = CommandKind::NoteOn;
    record.note = note;
    record.velocity = velocity;
  });
}

bool CommandQueue::pushNoteOff(std::int32_t note) {
  return push([&](Command& record) {
    record.kind = CommandKind::NoteOff;
    record.note = note;
  });
}

bool CommandQueue::pushAllNotesOff() {
  return push([](Command& record) { record.kind = CommandKind::AllNotesOff; });
}

bool CommandQueue::pushSetParam(std::int32_t address, float value) {
  return push([&](Command& record) {
    record.kind = CommandKind::SetParam;
    record.address = address;
    record.value = value;
  });
}

bool CommandQueue::pushDevice(const DeviceCommand& command) {
  return push([&](Command& record) {
    record.kind = CommandKind::DeviceOp;
    record.device = command;
  });
}

bool CommandQueue::pushRoute(const RouteCommand& command) {
  return push([&](Command& record) {
    record.kind = CommandKind::Route;
    record.route = command;
  });
}

bool CommandQueue::pushRecord(const Command& command) {
  // Copies all nineteen words, so fields of other kinds overwrite the slot's leftovers.
  return push([&](Command& record) { record = command; });
}

bool CommandQueue::pushReset() {
  return push([](Command& record) { record.kind = CommandKind::Reset; });
}

void CommandQueue::state(StateArchive& archive) {
  archive.value(count_);
  // A loaded count is kept within 0 to kCapacity before that many records are read: -3 reads none,
  // 5000 reads 2560.
  if (archive.loading()) count_ = count_ < 0 ? 0 : (count_ > kCapacity ? kCapacity : count_);
  for (std::int32_t i = 0; i < count_; ++i) archive.value(records_[i]);
}

}  // namespace vellamorn
