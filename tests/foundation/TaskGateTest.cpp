#include "foundation/TaskGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Tasks.h"
#include "platform/tav/Errors.h"
#include "support/LogCapture.h"
#include "support/Probe.h"
#include "support/TestTaskThread.h"

namespace {

using Notes = std::vector<std::string>;
using test::Probe;

/// A one-shot task that does what it is told and notes its end.
class Job final : public IProtoTask {
 public:
  explicit Job(std::function<void()> work, std::atomic<int>* freed = nullptr)
      : m_work(std::move(work)), m_freed(freed) {}
  ~Job() override {
    if (m_freed) ++*m_freed;
  }
  void run() override { m_work(); }
  void setFlag(bool) override {}
  bool getFlag() const override { return false; }

 private:
  std::function<void()> m_work;
  std::atomic<int>* m_freed;
};

class TaskGateTest : public ::testing::Test {
 protected:
  void post(std::function<void()> work) { gate->post(new Job(std::move(work), &freed)); }

  test::TestTaskThread host;
  std::optional<TaskGate> gate{std::in_place, host};
  Probe probe;
  std::atomic<int> freed{0};
};

TEST_F(TaskGateTest, NoTaskRunsWhileAPassIsHeld) {
  {
    const TaskGate::Pass pass = gate->enter();
    EXPECT_TRUE(gate->isInside());
    post([&] { probe.note("ran"); });
    host.waitUntilBusy();  // The host has taken the task up and waits at the gate.
    EXPECT_TRUE(probe.notes().empty());
  }
  EXPECT_FALSE(gate->isInside());
  host.settle();
  EXPECT_EQ(probe.notes(), Notes{"ran"});
}

TEST_F(TaskGateTest, StopFreesWaitingTasksAndDropsLaterOnes) {
  {
    const TaskGate::Pass pass = gate->enter();
    post([&] { probe.note("waiting"); });
    gate->stop();
    post([&] { probe.note("late"); });
    EXPECT_EQ(freed, 2);
  }
  host.settle();
  EXPECT_TRUE(probe.notes().empty());
}

TEST_F(TaskGateTest, DestructionLeavesNothingToRunInTheHostsQueue) {
  {
    const TaskGate::Pass pass = gate->enter();  // As a closing channel passes it.
    post([&] { probe.note("waiting"); });
    auto timer = std::make_unique<AudioTimerTask<Probe>>(*gate, false, &probe, &Probe::tick);
    timer->post(10);
    host.waitUntilBusy();  // The host holds the gate's one-shots and waits at the gate.
    timer.reset();
    gate.reset();
    EXPECT_EQ(freed, 1);
  }
  host.advance(10);
  host.advance(10);
  EXPECT_TRUE(probe.notes().empty());
  EXPECT_EQ(host.periodicCount(), 0u);
}

TEST_F(TaskGateTest, ACloseFromInsideATaskDoesNotWaitForIt) {
  post([&] {
    gate->stop();
    probe.note("closed");
  });
  post([&] { probe.note("after"); });
  host.settle();
  EXPECT_EQ(probe.notes(), Notes{"closed"});
  EXPECT_EQ(freed, 2);
}

TEST_F(TaskGateTest, DestroyedFromInsideItsOwnTask) {
  post([&] {
    gate.reset();
    probe.note("destroyed");
  });
  host.settle();
  host.advance(100);
  EXPECT_EQ(probe.notes(), Notes{"destroyed"});
  EXPECT_EQ(freed, 1);
}

TEST_F(TaskGateTest, TasksOfTheChannelNeverOverlap) {
  std::atomic<int> inside{0};
  std::atomic<bool> overlapped{false};
  const auto work = [&] {
    overlapped = overlapped || inside++ != 0;
    std::this_thread::yield();
    --inside;
  };
  AudioTimerTask<Probe> timer(*gate, false, &probe, &Probe::tick);
  probe.onTick = work;
  timer.post(1);
  std::thread outside([&] {
    for (int i = 0; i < 200; ++i) {
      const TaskGate::Pass pass = gate->enter();
      work();
    }
  });
  for (int i = 0; i < 200; ++i) {
    post(work);
    host.advance(1);
  }
  outside.join();
  EXPECT_FALSE(overlapped);
}

TEST_F(TaskGateTest, APacketErrorEndsOnlyTheTaskThatThrewIt) {
  const test::LogCapture log;
  post([] { throw tav::UnpackError("pop_uint32: not enough data"); });
  post([&] { probe.note("next"); });
  host.settle();
  EXPECT_EQ(probe.notes(), Notes{"next"});
  EXPECT_NE(log.last().text.find(u"pop_uint32: not enough data"), std::u16string::npos);
}

TEST_F(TaskGateTest, RemovalFromAnotherThreadWaitsForTheRunningTask) {
  std::atomic<bool> running{false}, release{false}, finished{false};
  AudioTimerTask<Probe> timer(*gate, false, &probe, &Probe::tick);
  probe.onTick = [&] {
    running = true;
    while (!release) std::this_thread::yield();
    finished = true;
  };
  timer.post(5);
  std::thread clock([&] { host.advance(5); });
  while (!running) std::this_thread::yield();
  std::thread remover([&] {
    timer.remove();
    EXPECT_TRUE(finished);
  });
  release = true;
  remover.join();
  clock.join();
  host.advance(100);
  EXPECT_EQ(probe.notes().size(), 1u);
}

}  // namespace
