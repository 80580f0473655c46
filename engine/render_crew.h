// A few worker threads that share a block's channels with the thread that
// renders the block. Built at start-up; a block hands out its jobs through
// atomics, so running one neither allocates nor takes a lock. Between blocks a
// worker spins for a short while before it sleeps on an atomic wait: on a busy
// machine a worker that slept through a block's start would only join late,
// never hold the block back, since the rendering thread takes any job nobody
// has taken.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace vellamorn {

class RenderCrew {
 public:
  // A job: `job(context, index)` for index 0 to count - 1, in any order and
  // on any thread.
  using JobFunction = void (*)(void* context, int index);

  // Every run does the same `count` jobs. `threads` counts the rendering
  // thread too: a crew of 1 has no worker and runs every job on the caller.
  RenderCrew(int threads, JobFunction job, void* context, int count);
  ~RenderCrew();
  RenderCrew(const RenderCrew&) = delete;
  RenderCrew& operator=(const RenderCrew&) = delete;

  int threads() const { return static_cast<int>(workers_.size()) + 1; }

  // Runs every job and returns once all have finished; their effects are
  // then visible to the caller, and what the caller wrote before the run is
  // visible to the jobs.
  void run();

 private:
  void work();
  // Takes jobs until none is left.
  void takeJobs();

  const JobFunction job_;
  void* const context_;
  const int count_;
  std::vector<std::thread> workers_;
  // Bumped for each run (and once more to stop): workers wait on it.
  std::atomic<std::uint32_t> generation_{0};
  std::atomic<bool> stopping_{false};
  // The next job to take, and how many have finished.
  alignas(64) std::atomic<int> next_{0};
  alignas(64) std::atomic<int> finished_{0};
};

}  // namespace vellamorn
