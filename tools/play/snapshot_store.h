// The live player's saved states of one version of the song, one at the
// start of each order position the worker has rendered through (the
// synthesizer as it stands just before the block in which the position
// begins), within a memory budget. A seek then loads the nearest one before
// its target into a synthesizer instead of rendering the song from its
// start. Only the worker thread touches it; the view reads its counts.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "core/state_archive.h"

namespace vellamorn {

class SnapshotStore {
 public:
  // A default that holds every position of the built-in song (about 5.6 MB
  // each) many times over.
  static constexpr std::size_t kDefaultBudget = std::size_t{1} << 30;

  explicit SnapshotStore(std::size_t budget = kDefaultBudget) : budget_(budget) {}

  struct Snapshot {
    std::int32_t position = 0;
    std::int64_t frame = 0;  // the song frame its synthesizer's next block starts at
    std::shared_ptr<const StateArchive> state;
  };

  // Forgets every state: a new version of the song begins.
  void clear();
  bool has(std::int32_t position) const { return snapshots_.count(position) != 0; }
  // Forgets every state but those of positions `first` to `last`.
  void keepOnly(std::int32_t first, std::int32_t last);
  // Keeps `state` for `position` unless it would pass the budget; whether it
  // was kept.
  bool keep(std::int32_t position, std::int64_t frame, std::shared_ptr<const StateArchive> state);
  // The latest position at or before `position`, or null.
  const Snapshot* atOrBefore(std::int32_t position) const;
  // The latest whose frame is at or before `frame`, or null.
  const Snapshot* atOrBeforeFrame(std::int64_t frame) const;
  // The furthest into the song, or null.
  const Snapshot* furthest() const;
  // Whether one more state of `bytes` would still fit.
  bool fits(std::size_t bytes) const { return bytes_ + bytes <= budget_; }

  // For the view and the measurements, from any thread.
  std::int32_t count() const { return count_.load(std::memory_order_relaxed); }
  std::size_t bytes() const { return publishedBytes_.load(std::memory_order_relaxed); }
  std::size_t budget() const { return budget_; }

 private:
  void publish();

  std::size_t budget_;
  std::size_t bytes_ = 0;
  std::map<std::int32_t, Snapshot> snapshots_;
  std::atomic<std::int32_t> count_{0};
  std::atomic<std::size_t> publishedBytes_{0};
};

}  // namespace vellamorn
