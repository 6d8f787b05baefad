/*
 * Checks the clock readings and the workers of the os layer, first against the system's time and
 * then through a replacement clock installed for the whole process. The worker tests run real
 * threads whose step callbacks count into a shared Steps, on which the test thread blocks until a
 * wanted count is reached.
 */
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <ctime>
#include <mutex>

namespace {

TEST(ClockTest, TheSystemClockCountsMillisecondsAndSeconds) {
  const uint32_t before = os::nowMs();
  EXPECT_LT(os::elapsedSince(before), 1000u);
  EXPECT_NEAR(static_cast<double>(os::nowSeconds()), static_cast<double>(std::time(nullptr)), 2.0);
}

TEST(ClockTest, AReplacementServesEveryoneUntilItIsTakenBack) {
  class Fixed final : public os::IClock {
   public:
    uint32_t nowMs() override { return UINT32_MAX - 5; }
    int64_t nowSeconds() override { return 1234; }
    std::unique_ptr<os::IWorker> startWorker(os::WorkerJob /*job*/) override {
      ++workers;
      return nullptr;
    }
    int workers = 0;
  } fixed;
  // The clock is handed over by address, so it must be taken back before this local dies; EXPECT,
  // unlike ASSERT, lets a failing test still get there.
  os::setClock(&fixed);
  EXPECT_EQ(os::nowMs(), UINT32_MAX - 5);
  EXPECT_EQ(os::elapsedSince(UINT32_MAX - 10), 5u);
  EXPECT_EQ(os::elapsedSince(10), UINT32_MAX - 15);  // Read as a time before 10, across the wrap.
  EXPECT_EQ(os::nowSeconds(), 1234);
  os::startWorker({});
  EXPECT_EQ(fixed.workers, 1);
  os::setClock(nullptr);
  EXPECT_GT(os::nowSeconds(), 1234);
}

/// Counts steps and lets the test wait for a number of them.
struct Steps {
  std::mutex lock;
  std::condition_variable changed;
  int count = 0;

  void step() {
    const std::lock_guard guard(lock);
    ++count;
    changed.notify_all();
  }
  bool waitFor(int wanted) {
    std::unique_lock guard(lock);
    // The predicate is tested before blocking, so steps made earlier count too; after ten seconds
    // without enough it returns false.
    return changed.wait_for(guard, std::chrono::seconds(10), [&] { return count >= wanted; });
  }
};

TEST(WorkerTest, AWakeIsOneStepAndIsNotLostBeforeTheWait) {
  Steps steps;
  auto worker = os::startWorker(
      {.timeoutMs = [] { return os::WorkerJob::kNoTimeout; }, .step = [&] { steps.step(); }, .highPriority = true});
  worker->wake();
  // Waiting here keeps the two wakes apart, so the final count of 2 does not depend on whether
  // pending wakes merge.
  ASSERT_TRUE(steps.waitFor(1));
  worker->wake();
  ASSERT_TRUE(steps.waitFor(2));
  worker->stop();
  worker->wake();  // Harmless now.
  const std::lock_guard guard(steps.lock);
  EXPECT_EQ(steps.count, 2);
}

TEST(WorkerTest, TimeoutsStepWithoutAWakeAndStopEndsTheSteps) {
  Steps steps;
  std::atomic<int> asked = 0;
  auto worker = os::startWorker({.timeoutMs =
                                     [&] {
                                       ++asked;
                                       return uint32_t{0};
                                     },
                                 .step = [&] { steps.step(); }});
  ASSERT_TRUE(steps.waitFor(3));
  // Destroys the worker while the steps and counter its callbacks refer to still live; the
  // unlocked read below relies on no step running any more.
  worker.reset();
  const int after = steps.count;
  EXPECT_GE(asked.load(), after);
  EXPECT_EQ(steps.count, after);
}

}  // namespace
