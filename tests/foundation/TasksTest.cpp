/*
 * Posts calls, timers and queued messages through a gate to a host thread, moves time by hand, and
 * reads the notes they leave to see what ran, how often and in what order. The tests count on
 * nothing running until the clock settles or advances, which lets them look at the state in
 * between. What the tasks carry is counted, so a leak shows as a number left over.
 */
#include "foundation/Tasks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/AudioEventSignalTable.h"
#include "foundation/TaskGate.h"
#include "foundation/TaskTimings.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "platform/tav/Properties.h"
#include "rig/ManualClock.h"
#include "support/Probe.h"

namespace {

using Notes = std::vector<std::string>;
using test::Probe;
using test::Tracked;

// A move counts too: the base has no move constructor, so its copying one runs and raises `live`.
struct Argument : Tracked {
  std::string text;
};

class Target {
 public:
  explicit Target(Probe& probe) : m_probe(probe) {}
  void take(const Argument& argument) { m_probe.note("argument " + argument.text); }
  void packet(const IProtoPacket& packet) { m_probe.note("packet " + std::to_string(packet.getUri())); }
  void plain() { m_probe.note("plain"); }

 private:
  Probe& m_probe;
};

/// A pool that knows which of its packets are out.
class CountingPool final : public IProtoPacketPool {
 public:
  struct Packet final : IProtoPacket {
    explicit Packet(uint32_t packetUri) : uri(packetUri) {}
    std::string_view getBytes() const override { return {}; }
    uint32_t getUri() const override { return uri; }
    uint32_t getBodyLength() const override { return 0; }
    uint16_t getResCode() const override { return kResSuccess; }
    std::string_view getBody() const override { return {}; }
    void unpack(tav::Marshallable& /*record*/) const override {}
    IProtoPacket* clone() const override { return new Packet(uri); }
    uint32_t getConnId() const override { return kNoConnId; }
    uint32_t uri;
  };

  IProtoPacket* newPacket(std::string_view /*bytes*/, uint32_t /*connId*/) override { return nullptr; }
  // The packet is out from here until `freePacket`; one deleted without going through the pool
  // would leave `out` above zero.
  IProtoPacket* newPacket(uint32_t uri, const tav::Marshallable& /*record*/) override {
    ++out;
    return new Packet(uri);
  }
  void freePacket(IProtoPacket* packet) override {
    --out;
    delete packet;
  }

  std::atomic<int> out{0};
};

class TasksTest : public ::testing::Test {
 protected:
  // Runs while the members still stand, so an argument held by a task left in the queue is
  // counted, while the test's own locals are already gone.
  ~TasksTest() override { EXPECT_EQ(Tracked::live, 0); }

  // Destroyed in reverse order: the gate goes before the host it refers to, and the clock outlasts
  // both.
  rig::ManualClock clock;
  ProtoTaskThread host;
  TaskGate gate{host};
  Probe probe;
  Target target{probe};
};

TEST_F(TasksTest, OneShotCallsRunInPostingOrderAndFreeWhatTheyCarry) {
  CountingPool pool;
  Argument argument;
  argument.text = "a";
  postCall(gate, &target, &Target::take, argument);
  postCall(gate, &target, &Target::packet, makePacket(pool, 77, tav::Properties()));
  postCall(gate, &target, &Target::plain);
  // The packet was made at the posting and waits inside the task.
  EXPECT_EQ(pool.out, 1);
  clock.settle();
  EXPECT_EQ(probe.notes(), (Notes{"argument a", "packet 77", "plain"}));
  EXPECT_EQ(pool.out, 0);
  EXPECT_EQ(Tracked::live, 1);  // Only the caller's own argument is left.
}

TEST_F(TasksTest, UnrunOneShotsGiveBackWhatTheyCarryWhenTheGateStops) {
  CountingPool pool;
  {
    const TaskGate::Pass pass = gate.enter();  // Keeps the tasks from running.
    // The temporary dies with this statement, so only the queued task can still hold a copy; the
    // fixture's destructor checks that it was freed.
    postCall(gate, &target, &Target::take, Argument());
    postCall(gate, &target, &Target::packet, makePacket(pool, 1, tav::Properties()));
    gate.stop();
  }
  clock.settle();
  EXPECT_TRUE(probe.notes().empty());
  EXPECT_EQ(pool.out, 0);
}

TEST_F(TasksTest, TimerRunsEachPeriodUntilRemoved) {
  AudioTimerTask<Probe> timer(gate, task_timing::kStatisticsTick.flag, &probe, &Probe::tick);
  EXPECT_TRUE(timer.getFlag());
  timer.post(100);
  // Nothing at 99, one run at 100, the second at 200. The 1000 ms after the removal would have
  // room for ten more.
  clock.advance(99);
  EXPECT_TRUE(probe.notes().empty());
  clock.advance(1);
  clock.advance(100);
  EXPECT_EQ(probe.notes().size(), 2u);
  timer.remove();
  clock.advance(1000);
  EXPECT_EQ(probe.notes().size(), 2u);
}

TEST_F(TasksTest, PostingAgainStartsThePeriodAfresh) {
  AudioTimerTask<Probe> timer(gate, false, &probe, &Probe::tick);
  timer.post(100);
  clock.advance(60);
  // Posted again at 60, so due at 160: nothing yet at 120, where a surviving first posting would
  // have run at 100, then runs at 160 and 260.
  timer.post(100);
  clock.advance(60);
  EXPECT_TRUE(probe.notes().empty());
  clock.advance(40);
  EXPECT_EQ(probe.notes().size(), 1u);
  clock.advance(100);
  EXPECT_EQ(probe.notes().size(), 2u);  // Once a period: the first posting is gone.
}

TEST_F(TasksTest, TimerMayRemoveAndDeleteItselfWhileItRuns) {
  auto* timer = new AudioTimerTask<Probe>(gate, false, &probe, &Probe::tick);
  // `tick` makes its note before it calls this, so the run is counted although the timer is gone
  // when the call returns.
  probe.onTick = [&] { delete timer; };  // Its destructor removes it.
  timer->post(10);
  clock.advance(10);
  clock.advance(100);
  EXPECT_EQ(probe.notes().size(), 1u);
}

TEST_F(TasksTest, RemovedAndPostedAgainInsideItsRunItKeepsTheNewPosting) {
  AudioTimerTask<Probe> timer(gate, false, &probe, &Probe::tick);
  probe.onTick = [&] {
    timer.remove();
    timer.post(50);
    // Makes the second run a plain note. It comes last because it destroys the closure that is
    // running.
    probe.onTick = nullptr;
  };
  timer.post(10);
  clock.advance(10);
  // The new posting falls due at 10 + 50 = 60. Had the old period of 10 survived, this would add
  // five notes, not one.
  clock.advance(50);
  EXPECT_EQ(probe.notes().size(), 2u);
}

TEST_F(TasksTest, DestroyedTimerIsNotRunAgain) {
  {
    AudioTimerTask<Probe> timer(gate, false, &probe, &Probe::tick);
    timer.post(10);
    clock.advance(10);
  }
  clock.advance(100);
  EXPECT_EQ(probe.notes().size(), 1u);
}

// The first run measures from the making of the timer, each later one from the end of the run before.
TEST_F(TasksTest, ProtoTimerMeasuresBetweenTheEndsOfItsRuns) {
  ProtoTimer<Probe> timer(gate, false, &probe, &Probe::tick);
  clock.advance(30);
  timer.post(100);
  clock.advance(100);
  // Made at 0 and first run at 130. The value read is the one stored by the last run, not the time
  // since it, which would be 0 here.
  EXPECT_EQ(timer.elapsed(), 130u);
  clock.advance(100);
  EXPECT_EQ(timer.elapsed(), 100u);
  clock.advance(10'000);  // Across the wrap of the millisecond count.
  EXPECT_EQ(timer.elapsed(), 100u);
  // 1 + 1 + 10000 / 100 runs: a long advance runs every period in turn, not one run for all.
  EXPECT_EQ(probe.notes().size(), 102u);
}

TEST_F(TasksTest, QueuedMessageReachesEverySubscriberInsideTheGate) {
  struct Subscriber : sigslot::has_slots {
    void onTick(const AudioEventMessage_TimeOut& message) {
      ticks.push_back(message.tick);
      // Once false it stays false. With no delivery it would stay true, so the ticks are checked
      // as well.
      inTask = inTask && gate->isInside();
    }
    TaskGate* gate = nullptr;
    std::vector<uint32_t> ticks;
    bool inTask = true;
  } first, second;
  first.gate = second.gate = &gate;
  AudioEventSignalTable table;
  table.connect(&first, &Subscriber::onTick);
  table.connect(&second, &Subscriber::onTick);
  AudioEventMessage_TimeOut message;
  message.tick = 3;
  postTask<AudioEventMessagTask<AudioEventMessage_TimeOut>>(gate, table, message);
  // Neither subscriber takes this type, so it must add nothing to the ticks.
  postTask<AudioEventMessagTask<AudioEventMessage_MissGetOp>>(gate, table, AudioEventMessage_MissGetOp());
  EXPECT_TRUE(first.ticks.empty());  // Queued, not delivered on the way.
  clock.settle();
  EXPECT_EQ(first.ticks, (std::vector<uint32_t>{3}));
  EXPECT_EQ(second.ticks, (std::vector<uint32_t>{3}));
  EXPECT_TRUE(first.inTask && second.inTask);
}

}  // namespace
