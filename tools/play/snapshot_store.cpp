/*
 * Holds saved synthesizer states in a map ordered by position, adding each state's size to a byte
 * total that keep checks against the budget. Every change ends in publish, which copies the count
 * and bytes into atomics for readers on other threads.
 */
#include "tools/play/snapshot_store.h"

#include <iterator>
#include <utility>

namespace vellamorn {

void SnapshotStore::clear() {
  snapshots_.clear();
  bytes_ = 0;
  publish();
}

void SnapshotStore::keepOnly(std::int32_t first, std::int32_t last) {
  for (auto it = snapshots_.begin(); it != snapshots_.end();) {
    if (it->first >= first && it->first <= last) {
      ++it;
      continue;
    }
    // Subtracted before the erase, while the iterator still points at the entry.
    bytes_ -= it->second.state->size();
    it = snapshots_.erase(it);
  }
  publish();
}

bool SnapshotStore::keep(std::int32_t position, std::int64_t frame, std::shared_ptr<const StateArchive> state) {
  // A position that already has a state keeps its first one.
  if (!state || has(position) || !fits(state->size())) return false;
  bytes_ += state->size();
  snapshots_[position] = Snapshot{position, frame, std::move(state)};
  publish();
  return true;
}

const SnapshotStore::Snapshot* SnapshotStore::atOrBefore(std::int32_t position) const {
  // With states at 1, 3 and 5, position 4: upper_bound finds 5 and the one before it is 3.
  auto it = snapshots_.upper_bound(position);
  if (it == snapshots_.begin()) return nullptr;
  return &std::prev(it)->second;
}

const SnapshotStore::Snapshot* SnapshotStore::atOrBeforeFrame(std::int64_t frame) const {
  // Positions begin in the order of their frames.
  const Snapshot* found = nullptr;
  for (const auto& [position, snapshot] : snapshots_) {
    if (snapshot.frame > frame) break;
    found = &snapshot;
  }
  return found;
}

const SnapshotStore::Snapshot* SnapshotStore::furthest() const {
  return snapshots_.empty() ? nullptr : &snapshots_.rbegin()->second;
}

void SnapshotStore::publish() {
  // Relaxed: readers only show these figures and never reach the map through them.
  count_.store(static_cast<std::int32_t>(snapshots_.size()), std::memory_order_relaxed);
  publishedBytes_.store(bytes_, std::memory_order_relaxed);
}

}  // namespace vellamorn
