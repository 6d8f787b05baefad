#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/AudioEventSignalTable.h"
#include "tests/support/Latch.h"

namespace {

using Signal = xsignals::signal<void(const AudioEventMessage*)>;

/// A receiver whose handler writes all over its own members, so that a call still running while it is freed, or
/// entering it afterwards, is a fault that the sanitizers see. What else the handler does is up to the test.
class Busy : public sigslot::has_slots {
 public:
  Busy() = default;
  // Its handlers run on other threads, so it closes while its members are whole.
  ~Busy() override { close_slots(); }

  void onMessage(const AudioEventMessage* message) {
    if (calls.fetch_add(1) == 0) called.count_down();
    if (onCall) onCall(*message);
    for (uint32_t& slot : m_scratch) slot += message->id;
  }

  std::atomic<int> calls{0};
  test::Latch called{1};  // Down at the first call.
  std::function<void(const AudioEventMessage&)> onCall;

 private:
  std::array<uint32_t, 64> m_scratch{};
};

// One thread emits without pause while the other makes receivers, lets each be called and destroys it. Once the
// destructor has returned, nothing may be inside the receiver or enter it.
TEST(SignalThreadsTest, ReceiverDestroyedWhileAnotherThreadEmitsToIt) {
  Signal signal;
  const AudioEventMessage_TimeOut message;
  std::atomic<bool> stop{false};
  std::jthread emitter([&] {
    while (!stop) signal.emit(&message);
  });
  for (int round = 0; round < 300; ++round) {
    auto receiver = std::make_unique<Busy>();
    signal.connect(receiver.get(), &Busy::onMessage);
    receiver->called.wait();  // Called once: the emitter is in it, or about to be again.
    receiver.reset();
  }
  stop = true;
}

// Two threads emit without pause while this one keeps connecting and disconnecting a receiver, so that lists are
// replaced under emissions that read them. Every emission reaches the receiver that stays connected, and once the
// emissions have ended no list that one of them read holds on to the receiver that left.
TEST(SignalThreadsTest, ConnectionsChangedWhileOtherThreadsEmit) {
  // Called from both emitters at once, so it only counts.
  struct Counting : sigslot::has_slots {
    ~Counting() override { close_slots(); }
    void onMessage(const AudioEventMessage* /*message*/) { ++calls; }
    std::atomic<int> calls{0};
  };
  Signal signal;
  Counting steady, passing;
  signal.connect(&steady, &Counting::onMessage);
  const AudioEventMessage_TimeOut message;
  std::atomic<bool> stop{false};
  std::atomic<int> emitted{0};
  {
    std::vector<std::jthread> emitters;
    emitters.reserve(2);
    for (int i = 0; i < 2; ++i)
      emitters.emplace_back([&] {
        while (!stop) {
          signal.emit(&message);
          ++emitted;
        }
      });
    for (int round = 0; round < 2000; ++round) {
      signal.connect(&passing, &Counting::onMessage);
      signal.disconnect(&passing);
    }
    stop = true;
  }
  EXPECT_EQ(steady.calls, emitted);
  EXPECT_EQ(passing.get_receiver().use_count(), 2);  // Its own and this copy: no connection is left of it.
}

/// Hands every call to a hook that may destroy the receiver, and touches nothing of itself afterwards.
class Visited : public sigslot::has_slots {
 public:
  using Hook = std::function<void(Visited& self, const AudioEventMessage& message)>;

  explicit Visited(const Hook& hook) : m_hook(hook) {}
  ~Visited() override { close_slots(); }

  void onMessage(const AudioEventMessage* message) { m_hook(*this, *message); }

  uint32_t scratch = 0;

 private:
  const Hook& m_hook;
};

// A receiver that destroys itself from inside its handler on one thread waits for the call that another thread is
// making into it, and not for its own; the emission that destroyed it goes on to the receivers after it.
TEST(SignalThreadsTest, ReceiverDestroysItselfWhileAnotherThreadIsInsideIt) {
  Signal signal;
  test::Latch visitorInside(1), release(1);
  std::atomic<bool> visitorDone{false};
  std::unique_ptr<Visited> doomed;
  const Visited::Hook hook = [&](Visited& self, const AudioEventMessage& message) {
    if (message.id == AudioEventMessage_TimeOut::kId) {
      visitorInside.count_down();
      release.wait();
      ++self.scratch;
      visitorDone = true;
      return;
    }
    visitorInside.wait();
    release.count_down();
    doomed.reset();
    EXPECT_TRUE(visitorDone);  // The destruction returned only once the visitor had left.
  };
  std::atomic<int> afterCalls{0};
  const Visited::Hook count = [&](Visited&, const AudioEventMessage&) { ++afterCalls; };
  Visited after(count);
  doomed = std::make_unique<Visited>(hook);
  signal.connect(doomed.get(), &Visited::onMessage);
  signal.connect(&after, &Visited::onMessage);
  std::jthread visitor([&] {
    const AudioEventMessage_TimeOut tick;
    signal.emit(&tick);
  });
  const AudioEventMessage_MissGetOp message;
  signal.emit(&message);
  visitor.join();
  EXPECT_EQ(afterCalls, 2);
  signal.emit(&message);
  EXPECT_EQ(afterCalls, 3);
}

// Several emissions may be inside one receiver at the same time: none waits for another, nor for a lock of all
// signals. If they were serialised, both calls would wait here for ever.
TEST(SignalThreadsTest, EmissionsOnSeveralThreadsRunSideBySide) {
  Signal first, second;
  constexpr int kThreads = 3;
  test::Latch allInside(kThreads);
  std::atomic<int> arrivals{0};
  const Visited::Hook hook = [&](Visited&, const AudioEventMessage&) {
    if (arrivals++ < kThreads) allInside.arrive_and_wait();
  };
  Visited shared(hook), other(hook);
  first.connect(&shared, &Visited::onMessage);
  second.connect(&shared, &Visited::onMessage);
  second.connect(&other, &Visited::onMessage);
  const AudioEventMessage_TimeOut tick;
  {
    // Into one receiver from two signals, and into another receiver of the second signal.
    std::jthread a([&] { first.emit(&tick); });
    std::jthread b([&] { second.emit(&tick); });
    std::jthread c([&] {
      Signal own;
      own.connect(&other, &Visited::onMessage);
      own.emit(&tick);
    });
  }
}

}  // namespace
