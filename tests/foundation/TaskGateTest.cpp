#include "foundation/TaskGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/Tasks.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "platform/tav/Errors.h"
#include "rig/ManualClock.h"
#include "support/Probe.h"
#include "tests/support/Latch.h"
#include "tests/support/LogCapture.h"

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
  void setFlag(bool /*flag*/) override {}
  bool getFlag() const override { return false; }

 private:
  std::function<void()> m_work;
  std::atomic<int>* m_freed;
};

class TaskGateTest : public ::testing::Test {
 protected:
  void post(std::function<void()> work) { gate->post(new Job(std::move(work), &freed)); }

  /// Lets the host's thread run, on a thread of its own, what is due now. It returns once the host has run what was
  /// posted to it before `markHost`, so that it has taken up, or is about to, what the gate posted after.
  std::jthread settleElsewhere() {
    std::jthread settling([this] { clock.settle(); });
    m_marked.wait();
    return settling;
  }

  void markHost() {
    host.post(new Job([this] { m_marked.count_down(); }));
  }

  rig::ManualClock clock;
  ProtoTaskThread host;
  std::optional<TaskGate> gate{std::in_place, host};
  Probe probe;
  std::atomic<int> freed{0};

 private:
  test::Latch m_marked{1};
};

TEST_F(TaskGateTest, NoTaskRunsWhileAPassIsHeld) {
  std::jthread settling;
  {
    const TaskGate::Pass pass = gate->enter();
    EXPECT_TRUE(gate->isInside());
    markHost();
    post([&] { probe.note("ran"); });
    settling = settleElsewhere();  // The host takes the task up and waits at the gate.
    EXPECT_TRUE(probe.notes().empty());
  }
  EXPECT_FALSE(gate->isInside());
  settling.join();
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
  clock.settle();
  EXPECT_TRUE(probe.notes().empty());
}

// Whatever the gate had in the host's queue does nothing after it is gone; a timer left there would be run freed,
// which AddressSanitizer reports.
TEST_F(TaskGateTest, DestructionLeavesNothingToRunInTheHostsQueue) {
  std::jthread settling;
  {
    const TaskGate::Pass pass = gate->enter();  // As a closing channel passes it.
    markHost();
    post([&] { probe.note("waiting"); });
    auto timer = std::make_unique<AudioTimerTask<Probe>>(*gate, false, &probe, &Probe::tick);
    timer->post(10);
    settling = settleElsewhere();  // The host takes the gate's one-shots up and waits at the gate.
    timer.reset();
    gate.reset();
    EXPECT_EQ(freed, 1);
  }
  settling.join();
  clock.advance(10);
  clock.advance(10);
  EXPECT_TRUE(probe.notes().empty());
}

TEST_F(TaskGateTest, ACloseFromInsideATaskDoesNotWaitForIt) {
  post([&] {
    gate->stop();
    probe.note("closed");
  });
  post([&] { probe.note("after"); });
  clock.settle();
  EXPECT_EQ(probe.notes(), Notes{"closed"});
  EXPECT_EQ(freed, 2);
}

// What a task drops while its own code is still on the stack stays until that task is over, and goes before the next
// task of the channel runs; a thread that holds no pass drops it at once.
TEST_F(TaskGateTest, WhatIsKeptGoesAsTheGateIsLeft) {
  struct Noted {
    Noted(Probe& target, std::string what) : probe(target), name(std::move(what)) {}
    Noted(const Noted&) = delete;
    Noted& operator=(const Noted&) = delete;
    ~Noted() { probe.note(name + " gone"); }
    Probe& probe;
    std::string name;
  };
  const auto keep = [&](const std::string& name) { gate->keepUntilLeft(std::make_shared<Noted>(probe, name)); };
  keep("outside");
  {
    const TaskGate::Pass pass = gate->enter();
    {
      const TaskGate::Pass nested = gate->enter();
      keep("in a pass");
    }
    probe.note("nested pass left");
  }
  auto timer = std::make_unique<AudioTimerTask<Probe>>(*gate, false, &probe, &Probe::tick);
  timer->post(10);
  clock.advance(9);
  post([&] {
    keep("in a task");
    probe.note("task ends");
  });
  clock.advance(1);
  EXPECT_EQ(probe.notes(),
            (Notes{"outside gone", "nested pass left", "in a pass gone", "task ends", "in a task gone", "tick"}));
}

TEST_F(TaskGateTest, DestroyedFromInsideItsOwnTask) {
  post([&] {
    gate.reset();
    probe.note("destroyed");
  });
  clock.settle();
  clock.advance(100);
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
    clock.advance(1);
  }
  outside.join();
  EXPECT_FALSE(overlapped);
}

TEST_F(TaskGateTest, WhateverATaskThrowsEndsOnlyThatTask) {
  const test::LogCapture log;
  post([] { throw tav::UnpackError("pop_uint32: not enough data"); });
  post([&] { probe.note("after a packet error"); });
  post([] { throw std::length_error("vector too long"); });
  post([&] { probe.note("after another error"); });
  post([] { throw 7; });  // NOLINT(hicpp-exception-baseclass): a throw of no known kind
  post([&] { probe.note("after an unknown one"); });
  clock.settle();
  EXPECT_EQ(probe.notes(), (Notes{"after a packet error", "after another error", "after an unknown one"}));
  for (const char* said : {"pop_uint32: not enough data", "vector too long", "unknown error"}) {
    EXPECT_EQ(log.count(said), 1U) << said;
  }
}

TEST_F(TaskGateTest, RemovalFromAnotherThreadWaitsForTheRunningTask) {
  test::Latch running(1), release(1);
  std::atomic<bool> finished{false};
  std::atomic<int> runs{0};
  AudioTimerTask<Probe> timer(*gate, false, &probe, &Probe::tick);
  probe.onTick = [&] {
    if (runs++ != 0) return;  // A run after the removal is for the count below to show.
    running.count_down();
    release.wait();
    finished = true;
  };
  timer.post(5);
  std::jthread hostThread([&] { clock.advance(5); });
  running.wait();
  std::jthread remover([&] {
    timer.remove();
    EXPECT_TRUE(finished);
  });
  release.count_down();
  remover.join();
  hostThread.join();
  clock.advance(100);
  EXPECT_EQ(probe.notes().size(), 1u);
}

}  // namespace
