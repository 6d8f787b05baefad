/*
 * Checks when ProtoTaskThread runs its tasks and who deletes them. A task posted without a period
 * runs once and belongs to the thread, which deletes it; one posted with a period stays the
 * caller's and has to be removed before it is destroyed. The fixture's tests move time by hand
 * with advance and settle, so their run counts are exact. The last three use real threads and
 * latches, and check order and lifetime instead of timing.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/tamrin/ProtoTaskThread.h"
#include "platform/tamrin/ProtoTime.h"
#include "rig/ManualClock.h"
#include "tests/support/Latch.h"

namespace {

/// A task that does what the test says and tells when it is deleted.
class Task : public IProtoTask {
 public:
  explicit Task(std::function<void()> work, std::atomic<int>* deleted = nullptr)
      : m_work(std::move(work)), m_deleted(deleted) {}
  ~Task() override {
    if (m_deleted != nullptr) ++*m_deleted;
  }
  void run() override { m_work(); }
  void setFlag(bool flag) override { m_flag = flag; }
  bool getFlag() const override { return m_flag; }

 private:
  std::function<void()> m_work;
  // Atomic because the deletion may happen on the task thread while the test reads the count.
  std::atomic<int>* m_deleted;
  bool m_flag = false;
};

class ProtoTaskThreadTest : public ::testing::Test {
 protected:
  // Declared before the thread, so the clock is in place when the thread is made and outlasts it.
  rig::ManualClock clock;
  ProtoTaskThread thread;
};

TEST_F(ProtoTaskThreadTest, RunsOneShotTasksInPostingOrderThenDeletesThem) {
  std::vector<int> order;
  std::atomic<int> deleted = 0;
  for (int i = 0; i < 5; ++i) thread.post(new Task([&order, i] { order.push_back(i); }, &deleted));
  EXPECT_TRUE(order.empty());  // never inside post
  clock.settle();
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(deleted, 5);
}

TEST_F(ProtoTaskThreadTest, PeriodicTaskRunsEveryPeriodAcrossTheWrap) {
  std::vector<uint32_t> runs;
  Task tick([&] { runs.push_back(ProtoTime::currentSystemTime()); });
  const uint32_t start = ProtoTime::currentSystemTime();
  thread.post(&tick, 1000);
  clock.advance(999);
  EXPECT_TRUE(runs.empty());  // first after one whole period
  // Together with the 999 before, this makes 20,000 ms, which is 20 whole periods.
  clock.advance(19'001);
  ASSERT_EQ(runs.size(), 20u);
  // Unsigned subtraction stays right across the wrap: from a start 5000 before it, the sixth run
  // reads 1000, and the difference is still 6000.
  for (size_t i = 0; i < runs.size(); ++i) EXPECT_EQ(runs[i] - start, (i + 1) * 1000) << i;
  EXPECT_LT(runs.back(), start);  // the count wrapped on the way
  thread.remove(&tick);
}

TEST_F(ProtoTaskThreadTest, PostingAgainRearmsAndRemovingStops) {
  int runs = 0;
  Task tick([&] { ++runs; });
  thread.post(&tick, 1000);
  clock.advance(800);
  thread.post(&tick, 1000);  // the period starts over, and the task is there once
  // The new post at 800 moves the first run to 1800. The clock now stands at 1600, so the 200
  // below bring exactly one run.
  clock.advance(800);
  EXPECT_EQ(runs, 0);
  clock.advance(200);
  EXPECT_EQ(runs, 1);
  // The new period replaces the old one: runs after 300, 600 and 900 ms make 1 + 3 = 4.
  thread.post(&tick, 300);
  clock.advance(900);
  EXPECT_EQ(runs, 4);
  thread.remove(&tick);
  thread.remove(&tick);  // twice, and never posted: harmless
  Task never([] {});
  thread.remove(&never);
  clock.advance(10'000);
  EXPECT_EQ(runs, 4);
}

TEST_F(ProtoTaskThreadTest, TaskMayRemoveAndDeleteItselfInsideItsRun) {
  std::atomic<int> deleted = 0;
  int runs = 0;
  Task* self = nullptr;
  // The lambda holds self by reference, so it sees the pointer assigned here and not the null from
  // before.
  self = new Task(
      [&] {
        ++runs;
        thread.remove(self);
        // This also destroys the function being executed, so nothing may follow it here, and the
        // thread may not touch the task once run returns.
        delete self;
      },
      &deleted);
  thread.post(self, 100);
  clock.advance(1000);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(deleted, 1);
}

TEST_F(ProtoTaskThreadTest, TaskRemovedByAnEarlierOneOfTheSameInstantDoesNotRun) {
  int secondRuns = 0;
  Task second([&] { ++secondRuns; });
  Task first([&] { thread.remove(&second); });
  thread.post(&first, 100);
  thread.post(&second, 100);
  // Both are due in the same step and first was posted first, so the thread has to notice the
  // removal between two tasks of one batch.
  clock.advance(100);
  EXPECT_EQ(secondRuns, 0);
  thread.remove(&first);
}

TEST_F(ProtoTaskThreadTest, FailingTaskIsDroppedAndTheThreadGoesOn) {
  std::atomic<int> deleted = 0;
  bool ranAfter = false;
  thread.post(new Task([] { throw std::runtime_error("boom"); }, &deleted));
  thread.post(new Task([&] { ranAfter = true; }));
  clock.settle();
  EXPECT_EQ(deleted, 1);
  EXPECT_TRUE(ranAfter);
}

TEST_F(ProtoTaskThreadTest, StopRunsNothingAndDestructionDeletesWhatNeverRan) {
  std::atomic<int> deleted = 0;
  int runs = 0;
  {
    ProtoTaskThread other;
    Task tick([&] { ++runs; });
    other.post(&tick, 10);
    other.stop();
    other.post(new Task([&] { ++runs; }, &deleted));
    clock.advance(100);
    EXPECT_EQ(runs, 0);
    EXPECT_EQ(deleted, 0);  // kept until the thread goes
    // tick is destroyed before other at the end of the scope, so it has to be taken out while it
    // still exists.
    other.remove(&tick);
  }
  EXPECT_EQ(deleted, 1);
}

TEST_F(ProtoTaskThreadTest, ClearForgetsTimersAndDeletesWaitingTasks) {
  std::atomic<int> deleted = 0;
  int runs = 0;
  Task tick([&] { ++runs; });
  thread.post(&tick, 10);
  thread.post(new Task([&] { ++runs; }, &deleted));
  thread.clear();
  // The waiting one-shot is deleted by clear itself, whereas tick is a local object and may only
  // be forgotten.
  EXPECT_EQ(deleted, 1);
  clock.advance(100);
  EXPECT_EQ(runs, 0);
  thread.post(&tick, 10);  // and it can be used again
  clock.advance(10);
  EXPECT_EQ(runs, 1);
  thread.remove(&tick);
}

// The rest run on real threads, where ThreadSanitizer watches them.

TEST(ProtoTaskThreadThreads, RemoveFromAnotherThreadWaitsForTheRunInProgress) {
  ProtoTaskThread thread;
  test::Latch running(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<bool> finished = false;
  std::atomic<int> starts = 0;
  Task slow([&] {
    // The timer may fire again after the release, so just the first run counts the latch down.
    if (++starts == 1) running.count_down();
    released.wait();
    finished = true;
  });
  thread.post(&slow, 1);
  running.wait();
  auto remover = std::async(std::launch::async, [&] {
    thread.remove(&slow);
    return finished.load();
  });
  // Has to come before get: remove waits for the run, and the run waits for this.
  release.set_value();
  EXPECT_TRUE(remover.get());  // remove returned only after the run had ended
  const int startsAfterRemove = starts;
  thread.post(new Task([] {}));  // a run of the thread after the removal
  test::Latch flushed(1);
  thread.post(new Task([&] { flushed.count_down(); }));
  flushed.wait();
  EXPECT_EQ(starts, startsAfterRemove);
}

TEST(ProtoTaskThreadThreads, ManyPostersEachKeepTheirOrder) {
  constexpr int kPosters = 4, kEach = 500;
  // No lock is needed: the inner vectors are filled by tasks on the one task thread, and the test
  // reads them after that thread is gone.
  std::vector<std::vector<int>> seen(kPosters);
  std::atomic<int> deleted = 0;
  {
    ProtoTaskThread thread;
    test::Latch done(std::ptrdiff_t{kPosters} * kEach);
    std::vector<std::jthread> posters;
    posters.reserve(kPosters);
    for (int p = 0; p < kPosters; ++p)
      posters.emplace_back([&, p] {
        for (int i = 0; i < kEach; ++i)
          thread.post(new Task(
              [&, p, i] {
                seen[p].push_back(i);
                done.count_down();
              },
              &deleted));
      });
    // Returns once all 2000 tasks have counted down, but the last may not be deleted yet. That is
    // why deleted is checked after the scope has ended the thread.
    done.wait();
  }
  EXPECT_EQ(deleted, kPosters * kEach);
  for (const auto& one : seen) {
    ASSERT_EQ(one.size(), static_cast<size_t>(kEach));
    EXPECT_TRUE(std::is_sorted(one.begin(), one.end()));
  }
}

TEST(ProtoTaskThreadThreads, TimersPostedAndRemovedWhileTheyRun) {
  ProtoTaskThread thread;
  std::atomic<int> runs = 0;
  std::vector<std::unique_ptr<Task>> timers;
  timers.reserve(8);
  for (int i = 0; i < 8; ++i) timers.push_back(std::make_unique<Task>([&] { ++runs; }));
  std::vector<std::jthread> users;
  users.reserve(4);
  for (int u = 0; u < 4; ++u)
    users.emplace_back([&, u] {
      for (int round = 0; round < 200; ++round) {
        // Users start at timers 0, 2, 4 and 6 and walk round the same eight, so as soon as one
        // lags behind, two can post and remove the same timer at once.
        Task* timer = timers[(u * 2 + round) % timers.size()].get();
        thread.post(timer, 1);
        thread.remove(timer);
      }
    });
  // Destroying the jthreads joins them; after that nobody posts a timer again, and the removals
  // below are final.
  users.clear();
  for (auto& timer : timers) thread.remove(timer.get());
  // Once removed, a timer may be deleted at once: the thread no longer touches it.
  timers.clear();
  test::Latch flushed(1);
  thread.post(new Task([&] { flushed.count_down(); }));
  flushed.wait();
}

}  // namespace
