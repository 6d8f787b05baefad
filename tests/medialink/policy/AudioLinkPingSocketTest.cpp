#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "medialink/policy/AudioLinkPingSocket.h"
#include "platform/tamrin/IProtoTask.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "protocol/Link.h"
#include "rig/ManualClock.h"
#include "rig/MemoryNetwork.h"

namespace {

// Made-up proxies: they exist only on the in-memory network.
constexpr os::Endpoint kProxyA{os::ipv4(10, 9, 0, 1), 5205};
constexpr os::Endpoint kProxyB{os::ipv4(10, 9, 0, 2), 5205};
constexpr os::Endpoint kProxyC{os::ipv4(10, 9, 0, 3), 6000};

/// Runs what is posted only when the test says, so that a reply's handing over can be watched.
class HeldTaskThread final : public IProtoTaskThread {
 public:
  void post(IProtoTask* /*task*/, uint32_t /*periodMs*/) override { ADD_FAILURE() << "the pinger posts no timer"; }
  void post(IProtoTask* task) override {
    std::scoped_lock lock(m_mutex);
    m_waiting.emplace_back(task);
  }
  void remove(IProtoTask* /*task*/) override {}
  void stop() override {}
  void clear() override {}

  size_t waiting() {
    std::scoped_lock lock(m_mutex);
    return m_waiting.size();
  }
  void runAll() {
    std::deque<std::unique_ptr<IProtoTask>> due;
    {
      std::scoped_lock lock(m_mutex);
      due.swap(m_waiting);
    }
    for (auto& task : due) task->run();
  }

 private:
  std::mutex m_mutex;
  std::deque<std::unique_ptr<IProtoTask>> m_waiting;
};

struct Reply {
  std::string bytes;
  uint32_t fromIp = 0;
  uint32_t arrivedAtMs = 0;
};

/// Pings its targets with a check; a target whose IP is in `silent` gets no packet.
class ListRequest : public IAudioLinkPingRequest {
 public:
  bool getPingPacket(uint32_t& uri, const tav::Marshallable*& record) override {
    ++packetsAsked;
    if (m_taken.ip == silentIp) return false;
    check.time = ++m_stamp;
    uri = protocol::session::PMediaProxyCheck::kUri;
    record = &check;
    return true;
  }
  void onReceive(std::string_view datagram, uint32_t fromIp, uint32_t arrivedAtMs) override {
    replies.push_back({std::string(datagram), fromIp, arrivedAtMs});
  }
  bool hasNextTarget() override { return next < targets.size(); }
  bool getNextTarget(os::Endpoint& target) override {
    ++targetsTaken;
    if (!hasNextTarget()) return false;
    m_taken = target = targets[next++];
    return true;
  }

  /// Starts a new round over these.
  void round(std::vector<os::Endpoint> endpoints) {
    targets = std::move(endpoints);
    next = 0;
  }

  std::vector<os::Endpoint> targets;
  size_t next = 0;
  uint32_t silentIp = 0;
  protocol::session::PMediaProxyCheck check;
  std::vector<Reply> replies;
  int packetsAsked = 0, targetsTaken = 0;

 private:
  os::Endpoint m_taken;
  uint32_t m_stamp = 0;
};

struct Arrival {
  uint64_t atMs;
  os::Endpoint from, to;
  std::string bytes;
};

class AudioLinkPingSocketTest : public ::testing::Test {
 protected:
  AudioLinkPingSocketTest() { os::setNetwork(&net); }
  ~AudioLinkPingSocketTest() override {
    pinger.reset();
    os::setNetwork(nullptr);
  }

  /// A proxy that notes what it gets and answers each datagram with `answer`, when there is one.
  void listen(os::Endpoint at, const std::string& answer = {}) {
    auto* slot = &m_proxies.emplace_back();
    *slot = net.openDatagram(at, [this, at, slot, answer](os::Endpoint from, std::string_view bytes) {
      arrivals.push_back({clock.elapsedMs(), from, at, std::string(bytes)});
      if (!answer.empty()) (*slot)->sendTo(from, answer);
    });
  }
  static std::string checkBytes(uint32_t time) {
    protocol::session::PMediaProxyCheck check;
    check.time = time;
    return ProtoHelper::ProtoToString(protocol::session::PMediaProxyCheck::kUri, check);
  }
  std::vector<uint64_t> arrivalTimes() const {
    std::vector<uint64_t> times;
    for (const Arrival& arrival : arrivals) times.push_back(arrival.atMs);
    return times;
  }

  rig::ManualClock clock;
  rig::MemoryNetwork net;
  HeldTaskThread tasks;
  std::vector<Arrival> arrivals;
  ListRequest request;
  std::unique_ptr<AudioLinkPingSocket> pinger = std::make_unique<AudioLinkPingSocket>(tasks);

 private:
  std::deque<std::unique_ptr<os::IDatagramSocket>> m_proxies;
};

TEST_F(AudioLinkPingSocketTest, ARoundGoesOutOneDatagramEveryFiftyMsThenWaitsForAKick) {
  listen(kProxyA);
  listen(kProxyB);
  listen(kProxyC);
  request.round({kProxyA, kProxyB, kProxyC});
  pinger->start(&request);
  EXPECT_TRUE(pinger->isRunning());
  clock.advance(49);
  EXPECT_TRUE(arrivals.empty());
  clock.advance(10'000);
  ASSERT_EQ(arrivals.size(), 3u);
  EXPECT_EQ(arrivalTimes(), (std::vector<uint64_t>{50, 100, 150}));
  EXPECT_EQ(arrivals[0].to, kProxyA);
  EXPECT_EQ(arrivals[1].to, kProxyB);
  EXPECT_EQ(arrivals[2].to, kProxyC);
  EXPECT_EQ(arrivals[0].bytes, checkBytes(1));
  EXPECT_EQ(arrivals[2].bytes, checkBytes(3));
  EXPECT_EQ(arrivals[0].from, arrivals[2].from);  // one socket for all

  // A kick starts the next round at once.
  request.round({kProxyB, kProxyA});
  pinger->kick();
  clock.advance(10'000);
  EXPECT_EQ(arrivalTimes(), (std::vector<uint64_t>{50, 100, 150, 10'049, 10'099}));
  EXPECT_EQ(arrivals[3].to, kProxyB);
}

TEST_F(AudioLinkPingSocketTest, TargetsWithoutAPacketOrAPortGetNothing) {
  listen(kProxyA);
  listen(kProxyB);
  listen(kProxyC);
  request.silentIp = kProxyA.ip;
  request.round({kProxyA, {kProxyB.ip, 0}, kProxyC});
  pinger->start(&request);
  pinger->kick();
  clock.advance(1000);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].to, kProxyC);
  EXPECT_EQ(arrivals[0].atMs, 100u);   // each target took its turn
  EXPECT_EQ(request.packetsAsked, 2);  // never for the one without a port
}

TEST_F(AudioLinkPingSocketTest, RepliesReachTheRequestOnTheTaskThreadWithTheirArrivalTime) {
  net.setDefaultPath({.delayMs = 20});
  listen(kProxyA, "pong");
  request.round({kProxyA});
  pinger->start(&request);
  pinger->kick();
  clock.advance(40);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_TRUE(request.replies.empty());  // not on the network's thread
  ASSERT_EQ(tasks.waiting(), 1u);

  clock.advance(500);
  tasks.runAll();
  ASSERT_EQ(request.replies.size(), 1u);
  EXPECT_EQ(request.replies[0].bytes, "pong");
  EXPECT_EQ(request.replies[0].fromIp, kProxyA.ip);
  EXPECT_EQ(request.replies[0].arrivedAtMs, rig::ManualClock::kStartMs + 40);
}

TEST_F(AudioLinkPingSocketTest, OnlyDatagramsThatFitAreTakenFromAnyone) {
  pinger->start(&request);
  auto stranger = net.openDatagram({os::ipv4(10, 9, 9, 9), 777}, [](os::Endpoint, std::string_view) {});
  // The pinger's own address, as a peer sees it.
  listen(kProxyA);
  request.round({kProxyA});
  pinger->kick();
  clock.settle();
  ASSERT_EQ(arrivals.size(), 1u);
  const os::Endpoint pingerAt = arrivals[0].from;

  for (size_t size : {size_t{1024}, size_t{1025}, size_t{0}, size_t{1}})
    stranger->sendTo(pingerAt, std::string(size, 'x'));
  clock.settle();
  tasks.runAll();
  ASSERT_EQ(request.replies.size(), 2u);
  EXPECT_EQ(request.replies[0].bytes.size(), 1024u);
  EXPECT_EQ(request.replies[1].bytes, "x");
  EXPECT_EQ(request.replies[1].fromIp, os::ipv4(10, 9, 9, 9));
}

TEST_F(AudioLinkPingSocketTest, StoppingEndsEverySideAndDropsWaitingReplies) {
  listen(kProxyA, "late");
  request.round({kProxyA, kProxyA, kProxyA});
  pinger->start(&request);
  pinger->kick();
  clock.settle();
  ASSERT_EQ(tasks.waiting(), 1u);

  pinger->stop();
  EXPECT_FALSE(pinger->isRunning());
  const int taken = request.targetsTaken;
  clock.advance(10'000);
  pinger->kick();
  clock.advance(10'000);
  tasks.runAll();
  EXPECT_EQ(request.targetsTaken, taken);
  EXPECT_TRUE(request.replies.empty());
  EXPECT_EQ(arrivals.size(), 1u);

  // Started again, it pings and hears afresh.
  pinger->start(&request);
  pinger->kick();
  clock.settle();
  tasks.runAll();
  EXPECT_EQ(arrivals.size(), 2u);
  EXPECT_EQ(request.replies.size(), 1u);

  // A request gone with a close hears nothing of what was still on its way.
  pinger->kick();
  clock.advance(50);
  ASSERT_EQ(tasks.waiting(), 1u);
  pinger->close();
  tasks.runAll();
  EXPECT_EQ(request.replies.size(), 1u);
}

class NoSockets final : public os::INetwork {
 public:
  std::unique_ptr<os::IStream> connect(os::Endpoint /*peer*/, os::IStreamHandler& /*handler*/) override {
    return nullptr;
  }
  std::unique_ptr<os::IDatagramSocket> openDatagram(os::Endpoint /*local*/, OnDatagram /*onDatagram*/) override {
    return nullptr;
  }
  std::unique_ptr<os::IListener> listen(os::Endpoint /*local*/, OnAccept /*onAccept*/) override { return nullptr; }
};

TEST_F(AudioLinkPingSocketTest, KickDoesNothingBeforeStartOrAfterAFailedOne) {
  pinger->kick();
  pinger->stop();
  EXPECT_FALSE(pinger->hasFailed());
  EXPECT_FALSE(pinger->open());  // no request to run for

  NoSockets none;
  os::setNetwork(&none);
  request.round({kProxyA});
  pinger->start(&request);
  EXPECT_TRUE(pinger->hasFailed());
  EXPECT_FALSE(pinger->isRunning());
  pinger->kick();
  clock.advance(1000);
  EXPECT_EQ(request.targetsTaken, 0);
  os::setNetwork(&net);

  listen(kProxyA);
  pinger->start(&request);
  EXPECT_FALSE(pinger->hasFailed());
  pinger->kick();
  clock.settle();
  EXPECT_EQ(arrivals.size(), 1u);
}

/// For real threads: the send side and the task thread share the round, so it is locked.
class EchoRequest : public IAudioLinkPingRequest {
 public:
  explicit EchoRequest(os::Endpoint target) : m_target(target) {}

  bool getPingPacket(uint32_t& uri, const tav::Marshallable*& record) override {
    uri = protocol::session::PMediaProxyCheck::kUri;
    record = &m_check;
    return true;
  }
  void onReceive(std::string_view /*datagram*/, uint32_t fromIp, uint32_t /*arrivedAtMs*/) override {
    std::scoped_lock lock(m_mutex);
    if (fromIp == m_target.ip) ++m_replies;
    m_heard.notify_all();
  }
  bool hasNextTarget() override {
    std::scoped_lock lock(m_mutex);
    return m_pending;
  }
  bool getNextTarget(os::Endpoint& target) override {
    std::scoped_lock lock(m_mutex);
    if (!m_pending) return false;
    m_pending = false;
    target = m_target;
    return true;
  }

  void arm() {
    std::scoped_lock lock(m_mutex);
    m_pending = true;
  }
  bool awaitReplies(int count) {
    std::unique_lock lock(m_mutex);
    return m_heard.wait_for(lock, std::chrono::seconds(10), [&] { return m_replies >= count; });
  }

 private:
  const os::Endpoint m_target;
  const protocol::session::PMediaProxyCheck m_check;
  std::mutex m_mutex;  // guards the two below
  std::condition_variable m_heard;
  bool m_pending = false;
  int m_replies = 0;
};

// Under the system clock every side has a thread of its own, and stopping has to join them.
TEST(AudioLinkPingSocketThreads, StopJoinsTheSendAndReceiveSides) {
  rig::MemoryNetwork net;
  os::setNetwork(&net);
  {
    ProtoTaskThread tasks;
    std::unique_ptr<os::IDatagramSocket> proxy;
    proxy =
        net.openDatagram(kProxyA, [&proxy](os::Endpoint from, std::string_view bytes) { proxy->sendTo(from, bytes); });
    for (int run = 0; run < 3; ++run) {
      auto request = std::make_unique<EchoRequest>(kProxyA);
      AudioLinkPingSocket pinger(tasks);
      pinger.start(request.get());
      for (int round = 1; round <= 3; ++round) {
        request->arm();
        pinger.kick();
        ASSERT_TRUE(request->awaitReplies(round));
      }
      // The request goes at once: no side of the pinger may touch it any more.
      request->arm();
      pinger.kick();
      pinger.close();
      request.reset();
    }
  }
  os::setNetwork(nullptr);
}

/// For real threads: always has a target, and counts what the send side takes without ordering anything by it.
class EndlessRequest : public IAudioLinkPingRequest {
 public:
  explicit EndlessRequest(os::Endpoint target) : m_target(target) {}

  bool getPingPacket(uint32_t& uri, const tav::Marshallable*& record) override {
    uri = protocol::session::PMediaProxyCheck::kUri;
    record = &m_check;
    return true;
  }
  void onReceive(std::string_view /*datagram*/, uint32_t /*fromIp*/, uint32_t /*arrivedAtMs*/) override {}
  bool hasNextTarget() override { return true; }
  bool getNextTarget(os::Endpoint& target) override {
    target = m_target;
    taken.fetch_add(1, std::memory_order_relaxed);
    return true;
  }

  std::atomic<uint32_t> taken{0};

 private:
  const os::Endpoint m_target;
  const protocol::session::PMediaProxyCheck m_check;
};

// The adjust policy starts its pinger again for every list while the last round may still be going out: the old send
// side has to be gone before the new request takes its place.
TEST(AudioLinkPingSocketThreads, StartingAgainEndsTheRunningSendSideBeforeTheNewRequestIsKept) {
  rig::MemoryNetwork net;
  os::setNetwork(&net);
  {
    ProtoTaskThread tasks;
    EndlessRequest first(kProxyA), second(kProxyB);
    AudioLinkPingSocket pinger(tasks);
    pinger.start(&first);
    pinger.kick();
    // Relaxed, so that the wait itself orders none of the send side's reads before what follows.
    while (first.taken.load(std::memory_order_relaxed) == 0) std::this_thread::yield();
    pinger.start(&second);
    const uint32_t firstTaken = first.taken.load(std::memory_order_relaxed);
    pinger.kick();
    while (second.taken.load(std::memory_order_relaxed) < 2) std::this_thread::yield();
    pinger.close();
    EXPECT_EQ(first.taken.load(std::memory_order_relaxed), firstTaken);
  }
  os::setNetwork(nullptr);
}

}  // namespace
