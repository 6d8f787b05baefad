#include <gtest/gtest.h>

#include <vector>

#include "rig/ManualClock.h"

namespace {

TEST(ManualClock, StartsBeforeTheWrapAndReplacesTheProcessClock) {
  rig::ManualClock clock;
  EXPECT_EQ(os::nowMs(), rig::ManualClock::kStartMs);
  clock.advance(10'000);
  EXPECT_EQ(os::nowMs(), 0u);
  EXPECT_EQ(os::elapsedSince(rig::ManualClock::kStartMs), 10'000u);
  EXPECT_EQ(os::nowSeconds(), rig::ManualClock::kStartSeconds + 10);
}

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

TEST(ManualClock, WorkerThatNeverWaitsIsReportedRatherThanHanging) {
  rig::ManualClock clock;
  auto worker = os::startWorker({.timeoutMs = [] { return 0u; }, .step = [] {}});
  EXPECT_THROW(clock.settle(), std::logic_error);
}

}  // namespace
