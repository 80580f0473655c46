#include "engine/render_crew.h"

#include <chrono>
#include <thread>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vellamorn {

namespace {

// How long a worker keeps looking for the next block before it sleeps, and
// how long the rendering thread looks for the last jobs to finish. A block
// of the song takes a few hundred microseconds; the gap between two blocks
// (mixing, conversion, writing, the sequencer) a few dozen.
constexpr auto kSpinTime = std::chrono::microseconds(200);

inline void relax() {
#if defined(__SSE2__)
  _mm_pause();
#else
  std::this_thread::yield();
#endif
}

// Spins until `done()` holds or the spin time is over; true when it holds.
template <typename Done>
bool spinUntil(Done done) {
  const auto until = std::chrono::steady_clock::now() + kSpinTime;
  for (;;) {
    for (int i = 0; i < 64; ++i) {
      if (done()) return true;
      relax();
    }
    if (std::chrono::steady_clock::now() > until) return done();
  }
}

// Blocks while `value` holds `old`. Where the library's atomic wait sleeps
// on the kernel's wait on an address (Linux's futex), that; on Windows the
// library waits through a table of condition variables shared by addresses,
// which can lose a wake-up, so there the thread looks again after short
// sleeps (a worker) or after yielding (the rendering thread, which waits only
// for jobs already under way).
template <typename T>
void waitWhileEqual(const std::atomic<T>& value, T old, bool rendering) {
#if defined(_WIN32)
  while (value.load(std::memory_order_acquire) == old) {
    if (rendering) {
      std::this_thread::yield();
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
  }
#else
  (void)rendering;
  value.wait(old, std::memory_order_acquire);
#endif
}

}  // namespace

RenderCrew::RenderCrew(int threads, JobFunction job, void* context, int count)
    : job_(job), context_(context), count_(count) {
  // Jobs handed out before any run find nothing to take.
  next_.store(count_, std::memory_order_relaxed);
  for (int i = 1; i < threads; ++i) workers_.emplace_back([this] { work(); });
}

RenderCrew::~RenderCrew() {
  stopping_.store(true, std::memory_order_relaxed);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

void RenderCrew::run() {
  if (workers_.empty()) {
    for (int i = 0; i < count_; ++i) job_(context_, i);
    return;
  }
  finished_.store(0, std::memory_order_relaxed);
  // A worker that takes a job synchronises with this store, so it sees
  // everything written before the run.
  next_.store(0, std::memory_order_release);
  generation_.fetch_add(1, std::memory_order_release);
  generation_.notify_all();
  takeJobs();
  const auto allDone = [this] { return finished_.load(std::memory_order_acquire) == count_; };
  while (!spinUntil(allDone)) {
    const int finished = finished_.load(std::memory_order_acquire);
    if (finished == count_) break;
    waitWhileEqual(finished_, finished, true);
  }
}

void RenderCrew::takeJobs() {
  for (;;) {
    // A worker arriving late may take a job of the run after the one that
    // woke it: the jobs are the same and that run's data is published by the
    // store of next_ this increment reads.
    const int index = next_.fetch_add(1, std::memory_order_acq_rel);
    if (index >= count_) return;
    job_(context_, index);
    // notify_all although only the rendering thread waits here: where the
    // library waits through a table of condition variables shared by
    // addresses, one wake-up could reach a worker instead.
    if (finished_.fetch_add(1, std::memory_order_acq_rel) + 1 == count_) finished_.notify_all();
  }
}

void RenderCrew::work() {
  // The generation the crew was built with, not the one this thread first
  // reads: a thread that starts late, after a run or the destructor has
  // moved it on, must still see that bump, or it would wait for one that
  // never comes (and the destructor would wait for it).
  std::uint32_t seen = 0;
  for (;;) {
    const auto woken = [&] { return generation_.load(std::memory_order_acquire) != seen; };
    if (!spinUntil(woken)) {
      waitWhileEqual(generation_, seen, false);
      continue;
    }
    seen = generation_.load(std::memory_order_acquire);
    if (stopping_.load(std::memory_order_relaxed)) return;
    takeJobs();
  }
}

}  // namespace vellamorn
