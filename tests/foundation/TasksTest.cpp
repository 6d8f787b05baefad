#include "foundation/Tasks.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/AudioEventSignalTable.h"
#include "foundation/TaskGate.h"
#include "foundation/TaskTimings.h"
#include "platform/tav/Properties.h"
#include "support/ManualClock.h"
#include "support/Probe.h"
#include "support/TestTaskThread.h"

namespace {

using Notes = std::vector<std::string>;
using test::Probe;
using test::Tracked;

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
    void unpack(tav::Marshallable&) const override {}
    IProtoPacket* clone() const override { return new Packet(uri); }
    uint32_t getConnId() const override { return kNoConnId; }
    uint32_t uri;
  };

  IProtoPacket* newPacket(std::string_view, uint32_t) override { return nullptr; }
  IProtoPacket* newPacket(uint32_t uri, const tav::Marshallable&) override {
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
  ~TasksTest() override { EXPECT_EQ(Tracked::live, 0); }

  test::ManualClock clock;
  test::TestTaskThread host;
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
  EXPECT_EQ(pool.out, 1);
  host.settle();
  EXPECT_EQ(probe.notes(), (Notes{"argument a", "packet 77", "plain"}));
  EXPECT_EQ(pool.out, 0);
  EXPECT_EQ(Tracked::live, 1);  // Only the caller's own argument is left.
}

TEST_F(TasksTest, UnrunOneShotsGiveBackWhatTheyCarryWhenTheGateStops) {
  CountingPool pool;
  {
    const TaskGate::Pass pass = gate.enter();  // Keeps the tasks from running.
    postCall(gate, &target, &Target::take, Argument());
    postCall(gate, &target, &Target::packet, makePacket(pool, 1, tav::Properties()));
    gate.stop();
  }
  host.settle();
  EXPECT_TRUE(probe.notes().empty());
  EXPECT_EQ(pool.out, 0);
}

TEST_F(TasksTest, TimerRunsEachPeriodUntilRemoved) {
  AudioTimerTask<Probe> timer(gate, task_timing::kStatisticsTick.flag, &probe, &Probe::tick);
  EXPECT_TRUE(timer.getFlag());
  timer.post(100);
  host.advance(99);
  EXPECT_TRUE(probe.notes().empty());
  host.advance(1);
  host.advance(100);
  EXPECT_EQ(probe.notes().size(), 2u);
  timer.remove();
  host.advance(1000);
  EXPECT_EQ(probe.notes().size(), 2u);
}

TEST_F(TasksTest, PostingAgainStartsThePeriodAfresh) {
  AudioTimerTask<Probe> timer(gate, false, &probe, &Probe::tick);
  timer.post(100);
  host.advance(60);
  timer.post(100);
  host.advance(60);
  EXPECT_TRUE(probe.notes().empty());
  host.advance(40);
  EXPECT_EQ(probe.notes().size(), 1u);
  host.advance(100);
  EXPECT_EQ(probe.notes().size(), 2u);  // Once a period: the first posting is gone.
}

TEST_F(TasksTest, TimerMayRemoveAndDeleteItselfWhileItRuns) {
  auto* timer = new AudioTimerTask<Probe>(gate, false, &probe, &Probe::tick);
  probe.onTick = [&] { delete timer; };  // Its destructor removes it.
  timer->post(10);
  host.advance(10);
  host.advance(100);
  EXPECT_EQ(probe.notes().size(), 1u);
}

TEST_F(TasksTest, RemovedAndPostedAgainInsideItsRunItKeepsTheNewPosting) {
  AudioTimerTask<Probe> timer(gate, false, &probe, &Probe::tick);
  probe.onTick = [&] {
    timer.remove();
    timer.post(50);
    probe.onTick = nullptr;
  };
  timer.post(10);
  host.advance(10);
  host.advance(50);
  EXPECT_EQ(probe.notes().size(), 2u);
}

TEST_F(TasksTest, DestroyedTimerIsNotRunAgain) {
  {
    AudioTimerTask<Probe> timer(gate, false, &probe, &Probe::tick);
    timer.post(10);
    host.advance(10);
  }
  host.advance(100);
  EXPECT_EQ(probe.notes().size(), 1u);
}

// The clock is read after the callback, so a run measures from the end of the one before.
TEST_F(TasksTest, ProtoTimerMeasuresFromTheEndOfTheLastRun) {
  ProtoTimer<Probe> timer(gate, false, &probe, &Probe::tick);
  probe.onTick = [&] {
    clock.advance(7);  // The first run takes its time.
    probe.onTick = nullptr;
  };
  timer.post(100);
  clock.advance(100);
  host.advance(100);
  EXPECT_EQ(timer.elapsed(), 107u);
  clock.advance(100);
  host.advance(100);
  EXPECT_EQ(timer.elapsed(), 100u);
}

TEST_F(TasksTest, QueuedMessageReachesEverySubscriberOnTheTaskThread) {
  struct Subscriber : sigslot::has_slots {
    void onTick(const AudioEventMessage_TimeOut& message) {
      ticks.push_back(message.tick);
      onHost = onHost && host->isHostThread();
    }
    test::TestTaskThread* host = nullptr;
    std::vector<uint32_t> ticks;
    bool onHost = true;
  } first, second;
  first.host = second.host = &host;
  AudioEventSignalTable table;
  table.connect(&first, &Subscriber::onTick);
  table.connect(&second, &Subscriber::onTick);
  AudioEventMessage_TimeOut message;
  message.tick = 3;
  postTask<AudioEventMessagTask<AudioEventMessage_TimeOut>>(gate, table, message);
  postTask<AudioEventMessagTask<AudioEventMessage_MissGetOp>>(gate, table, AudioEventMessage_MissGetOp());
  host.settle();
  EXPECT_EQ(first.ticks, (std::vector<uint32_t>{3}));
  EXPECT_EQ(second.ticks, (std::vector<uint32_t>{3}));
  EXPECT_TRUE(first.onHost && second.onHost);
}

}  // namespace
