/*
 * Drives a clock by hand and checks that the process's time and its workers follow it. Time moves
 * only in advance, which runs the steps that fall due on the way; settle runs what is due now and
 * leaves the time alone. Steps run inside those calls, so the logs can be compared entry by entry.
 * The clock is declared first in each test and therefore outlives the workers.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "rig/ManualClock.h"

namespace {

// The start lies 10,000 ms before the counter returns to 0, so an elapsed time taken across the
// wrap must still come out as 10,000.
TEST(ManualClock, StartsBeforeTheWrapAndReplacesTheProcessClock) {
  rig::ManualClock clock;
  EXPECT_EQ(os::nowMs(), rig::ManualClock::kStartMs);
  clock.advance(10'000);
  EXPECT_EQ(os::nowMs(), 0u);
  EXPECT_EQ(os::elapsedSince(rig::ManualClock::kStartMs), 10'000u);
  EXPECT_EQ(os::nowSeconds(), rig::ManualClock::kStartSeconds + 10);
}

// Each timeout counts from the step before, and a step sees its own due time rather than the end
// of the advance: 300, 600 and 900 within 1000.
TEST(ManualClock, WorkersStepAtTheirTimesWithTheClockShowingThem) {
  rig::ManualClock clock;
  std::vector<uint64_t> steps;
  auto worker =
      os::startWorker({.timeoutMs = [] { return 300u; }, .step = [&] { steps.push_back(clock.elapsedMs()); }});
  clock.advance(1000);
  EXPECT_EQ(steps, (std::vector<uint64_t>{300, 600, 900}));
  worker->wake();
  EXPECT_EQ(steps.size(), 3u);  // nothing runs before time is let pass
  clock.settle();
  EXPECT_EQ(steps.back(), 1000u);
  worker->stop();
  clock.advance(1000);
  EXPECT_EQ(steps.size(), 4u);
}

// A timeout of 0 falls due again at once, so settle could never run out of work.
TEST(ManualClock, WorkerThatNeverWaitsIsReportedRatherThanHanging) {
  rig::ManualClock clock;
  auto worker = os::startWorker({.timeoutMs = [] { return 0u; }, .step = [] {}});
  EXPECT_THROW(clock.settle(), std::logic_error);
}

TEST(ManualClock, DueWorkersTakeTurnsAndAStopInsideAStepLeavesTheOthersTheirTimes) {
  rig::ManualClock clock;
  std::vector<std::string> log;
  std::unique_ptr<os::IWorker> a, b;
  // Each wakes itself again twice: taking turns, neither runs its three steps before the other's first.
  const auto busy = [&](std::unique_ptr<os::IWorker>& self, const char* name) {
    // `self` is held by reference because the worker pointer is filled only after this closure has
    // been made.
    return [&self, &log, name, steps = 0]() mutable {
      log.emplace_back(name);
      if (++steps < 3) self->wake();
    };
  };
  a = os::startWorker({.timeoutMs = [] { return os::WorkerJob::kNoTimeout; }, .step = busy(a, "a")});
  b = os::startWorker({.timeoutMs = [] { return os::WorkerJob::kNoTimeout; }, .step = busy(b, "b")});
  // Nothing is logged here: without a timeout a worker steps only once woken.
  clock.settle();
  a->wake();
  b->wake();
  clock.settle();
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b", "a", "b", "a", "b"}));
  a.reset();
  b.reset();

  // The first started goes from inside the second's step; the second and the third keep their own timeouts.
  log.clear();
  const auto at = [&](const char* name) { return std::string(name) + " " + std::to_string(clock.elapsedMs()); };
  std::unique_ptr<os::IWorker> first =
      os::startWorker({.timeoutMs = [] { return 1000u; }, .step = [&] { log.push_back(at("first")); }});
  auto second = os::startWorker({.timeoutMs = [] { return 100u; },
                                 .step =
                                     [&] {
                                       log.push_back(at("second"));
                                       first.reset();
                                     }});
  auto third = os::startWorker({.timeoutMs = [] { return 30u; }, .step = [&] { log.push_back(at("third")); }});
  // The earlier settles moved no time, so this runs from 0 to 1100. The worker with the 1000 ms
  // timeout is destroyed at 100 and never steps.
  clock.advance(1100);
  const std::vector<std::string> expected{"third 30",  "third 60",  "third 90",   "second 100", "third 120",
                                          "third 150", "third 180", "second 200", "third 210",  "third 240"};
  ASSERT_GE(log.size(), expected.size());
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + static_cast<std::ptrdiff_t>(expected.size())),
            expected);
  // The eleventh 100 ms timeout falls exactly on the end of the advance, which still runs it.
  EXPECT_EQ(std::ranges::count(log, "second 1100"), 1);
  EXPECT_TRUE(std::ranges::none_of(log, [](const std::string& entry) { return entry.starts_with("first"); }));
}

TEST(ManualClock, StopFromAnotherThreadReturnsOnceTheStepInProgressHasEnded) {
  rig::ManualClock clock;
  std::promise<void> started;
  std::atomic<bool> stopping = false, finished = false;
  auto worker = os::startWorker({.timeoutMs = [] { return os::WorkerJob::kNoTimeout; },
                                 .step =
                                     [&] {
                                       started.set_value();
                                       while (!stopping) std::this_thread::yield();
                                       // Time for the stop to begin its wait, which it must not end before this step.
                                       std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                       finished = true;
                                     }});
  clock.settle();
  worker->wake();
  std::thread advancing([&] { clock.settle(); });
  // Without this wait the stop could come before the step had begun, and there would be nothing to
  // wait for.
  started.get_future().wait();
  stopping = true;
  worker->stop();
  EXPECT_TRUE(finished);
  advancing.join();
}

}  // namespace
