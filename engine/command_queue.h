// A channel's inbox: producers append commands, the channel executes them all,
// oldest first, at the start of its next render and empties the queue.
#pragma once

#include <cstdint>
#include <mutex>

#include "core/state_archive.h"
#include "engine/command.h"

namespace vellamorn {

class CommandQueue {
 public:
  // The busiest moment is one channel's patch, at most 156 commands; between
  // two executions the sequencer adds only one block's events of one track.
  static constexpr std::int32_t kCapacity = 2560;

  // Each push writes only the fields of its kind and leaves the record's
  // other fields as they were. A push beyond the capacity is dropped and
  // answers false; the program's producers never come near it.
  bool pushNoteOn(std::int32_t note, std::int32_t velocity);
  bool pushNoteOff(std::int32_t note);
  bool pushAllNotesOff();
  bool pushSetParam(std::int32_t address, float value);
  bool pushDevice(const DeviceCommand& command);
  bool pushRoute(const RouteCommand& command);
  bool pushReset();
  // Appends a whole record as it stands, whatever its kind; a kind that names
  // no command is skipped when executed.
  bool pushRecord(const Command& command);

  // Hands every queued record to `execute` in push order, then empties the
  // queue; pushes and execution hold the same lock.
  template <class Execute>
  void executeAll(Execute&& execute) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    for (std::int32_t i = 0; i < count_; ++i) execute(static_cast<const Command&>(records_[i]));
    count_ = 0;
  }

  // Records queued, and the index the next push writes.
  std::int32_t count() const { return count_; }
  // The records waiting, as for Device::state.
  void state(StateArchive& archive);
  // Record `i` (0 to kCapacity - 1) as it stands: the queued ones below
  // count(), the rest as an earlier push left them.
  const Command& record(std::int32_t i) const { return records_[i]; }

 private:
  template <class Fill>
  bool push(Fill&& fill) {
    std::lock_guard<std::recursive_mutex> hold(lock_);
    if (count_ >= kCapacity) return false;
    fill(records_[count_]);
    ++count_;
    return true;
  }

  // The whole program runs on one thread, so this lock is always free when
  // taken and never waits; it is recursive so that a command executed from
  // the queue could push again without deadlocking.
  std::recursive_mutex lock_;
  // Zeroed at construction, so that a field a push leaves alone reads 0
  // until some push has written it.
  Command records_[kCapacity] = {};
  std::int32_t count_ = 0;
};

}  // namespace vellamorn
