#include "engine/render_crew.h"

#include <chrono>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace vellamorn {
namespace {

constexpr int kJobs = 14;

// Each job doubles what the caller wrote for it before the run and notes the
// thread it ran on; some take a while, as a busy channel does.
struct Work {
  int input[kJobs] = {};
  int output[kJobs] = {};
  int runs[kJobs] = {};
  std::thread::id ranOn[kJobs];
  bool slow = false;

  static void job(void* context, int index) {
    Work& w = *static_cast<Work*>(context);
    if (w.slow) {
      const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20);
      while (std::chrono::steady_clock::now() < until) {
      }
    }
    w.output[index] = 2 * w.input[index];
    ++w.runs[index];
    w.ranOn[index] = std::this_thread::get_id();
  }
};

TEST(RenderCrew, EveryRunDoesEachJobOnceAndSeesTheCallersData) {
  for (int threads : {1, 2, 4}) {
    SCOPED_TRACE(threads);
    Work work;
    bool helped = false;
    {
      RenderCrew crew(threads, &Work::job, &work, kJobs);
      EXPECT_EQ(crew.threads(), threads);
      for (int run = 1; run <= 600; ++run) {
        work.slow = run % 3 == 0;
        for (int i = 0; i < kJobs; ++i) work.input[i] = run * 100 + i;
        // Now and then long enough apart that the workers fall asleep.
        if (run % 100 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        crew.run();
        for (int i = 0; i < kJobs; ++i) {
          ASSERT_EQ(work.runs[i], run) << "job " << i;
          ASSERT_EQ(work.output[i], 2 * work.input[i]) << "job " << i;
          helped = helped || work.ranOn[i] != std::this_thread::get_id();
        }
      }
    }  // the workers stop, whether spinning or asleep
    // Slow jobs give the workers time to take some.
    EXPECT_EQ(helped, threads > 1);
  }
}

// A crew that is gone before its threads have even started, or right after
// one run: each thread must still see the stop (it would otherwise wait for
// a wake-up that never comes, and the destructor with it).
TEST(RenderCrew, ThreadsThatStartLateStillStop) {
  Work work;
  for (int round = 0; round < 300; ++round) {
    RenderCrew crew(4, &Work::job, &work, kJobs);
    if (round % 2 == 1) crew.run();
  }
  SUCCEED();
}

}  // namespace
}  // namespace vellamorn
