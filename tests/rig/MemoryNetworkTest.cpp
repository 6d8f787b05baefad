/*
 * Sends datagrams and stream bytes through an in-memory network and checks when, where and in what
 * order they arrive. A send only queues; handlers run while the manual clock settles or advances,
 * so a test sends, moves the clock and then looks at what was recorded. Paths between two
 * addresses set delay, jitter, loss and segment size, and a rule may decide for single datagrams.
 * The network counts what was lost and what found no socket. Two tests step outside this pattern:
 * one reads the loss without moving the clock, another moves it from a second thread.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "rig/ManualClock.h"
#include "rig/MemoryNetwork.h"

namespace {

constexpr os::Endpoint kProxy{os::ipv4(203, 0, 113, 7), 5000};

// The time is the clock's elapsed time, so a datagram sent at 0 shows its path delay directly. The
// bytes are kept as a copy.
struct Arrival {
  uint64_t atMs;
  os::Endpoint from;
  std::string bytes;
};

/// A stream handler that writes down what it hears.
struct Recorder : os::IStreamHandler {
  void onConnected() override { events.emplace_back("connected"); }
  // Pieces are joined, so a test compares the whole text however the path split it.
  void onBytes(std::string_view bytes) override { received += bytes; }
  // An orderly end reads "ended 0"; a failed connection carries its errno value instead.
  void onEnded(int error) override { events.push_back("ended " + std::to_string(error)); }
  std::vector<std::string> events;
  std::string received;
};

class MemoryNetworkTest : public ::testing::Test {
 protected:
  /// A socket at the proxy's address that records what it receives.
  std::unique_ptr<os::IDatagramSocket> openProxy() {
    return net.openDatagram(kProxy, [this](os::Endpoint from, std::string_view bytes) {
      arrivals.push_back({clock.elapsedMs(), from, std::string(bytes)});
    });
  }
  std::vector<std::string> arrivedBytes() const {
    std::vector<std::string> bytes;
    for (const Arrival& arrival : arrivals) bytes.push_back(arrival.bytes);
    return bytes;
  }

  // Declared before the network, so it is destroyed after it; the sockets a test opens locally go
  // before both.
  rig::ManualClock clock;
  rig::MemoryNetwork net{7};
  std::vector<Arrival> arrivals;
};

TEST_F(MemoryNetworkTest, DatagramArrivesAfterThePathDelayNeverInsideTheCall) {
  auto proxy = openProxy();
  auto client = net.openDatagram({}, [](os::Endpoint, std::string_view) {});
  // A path has a direction, from the first address to the second. The reply below goes the other
  // way and so is not held up by these 40 ms.
  net.setPath(os::ipv4(127, 0, 0, 1), kProxy.ip, {.delayMs = 40});
  client->sendTo(kProxy, "hello");
  clock.settle();
  EXPECT_TRUE(arrivals.empty());
  clock.advance(39);
  EXPECT_TRUE(arrivals.empty());
  clock.advance(1);
  ASSERT_EQ(arrivals.size(), 1u);
  EXPECT_EQ(arrivals[0].atMs, 40u);
  EXPECT_EQ(arrivals[0].bytes, "hello");
  EXPECT_EQ(arrivals[0].from, (os::Endpoint{os::ipv4(127, 0, 0, 1), client->localEndpoint().port}));

  // The reply takes the default path, which has no delay.
  std::optional<std::string> reply;
  auto replier = net.openDatagram({0, 6000}, [&](os::Endpoint, std::string_view bytes) { reply = bytes; });
  proxy->sendTo({os::ipv4(127, 0, 0, 1), 6000}, "back");
  clock.settle();
  EXPECT_EQ(reply, "back");
}

// The counts are read without moving the clock, so a loss must be decided in the send itself.
// About 1000 of 4000 should go; the margin of 0.03 allows 880 to 1120, more than four standard
// deviations either way.
TEST_F(MemoryNetworkTest, SeededLossIsNearItsShareAndRepeatsWithTheSeed) {
  const auto lostWithSeed = [](uint32_t seed) {
    rig::MemoryNetwork lossy(seed);
    lossy.setDefaultPath({.loss = 0.25});
    auto sink = lossy.openDatagram(kProxy, [](os::Endpoint, std::string_view) {});
    auto source = lossy.openDatagram({}, [](os::Endpoint, std::string_view) {});
    for (int i = 0; i < 4000; ++i) source->sendTo(kProxy, "x");
    return lossy.stats();
  };
  const rig::MemoryNetwork::Stats first = lostWithSeed(3);
  EXPECT_NEAR(static_cast<double>(first.datagramsLost) / 4000, 0.25, 0.03);
  EXPECT_EQ(lostWithSeed(3).datagramsLost, first.datagramsLost);
}

TEST_F(MemoryNetworkTest, RuleChoosesWhichDatagramsAreLostAndWhichPassOthers) {
  auto proxy = openProxy();
  auto client = net.openDatagram({}, [](os::Endpoint, std::string_view) {});
  // The rule's answer is a delay in milliseconds, or nothing for a loss. All four are sent at 0,
  // so "3" and "4" arrive at once and "1" at 30.
  net.setDatagramRule([](os::Endpoint, os::Endpoint, std::string_view bytes) -> std::optional<uint32_t> {
    if (bytes == "2") return std::nullopt;  // lost
    if (bytes == "1") return 30;            // overtaken by the ones after it
    return 0;
  });
  for (const char* bytes : {"1", "2", "3", "4"}) client->sendTo(kProxy, bytes);
  clock.advance(100);
  EXPECT_EQ(arrivedBytes(), (std::vector<std::string>{"3", "4", "1"}));
  EXPECT_EQ(net.stats().datagramsLost, 1u);
}

TEST_F(MemoryNetworkTest, JitterReordersWhileEqualDelaysKeepOrder) {
  auto proxy = openProxy();
  auto client = net.openDatagram({}, [](os::Endpoint, std::string_view) {});
  net.setDefaultPath({.delayMs = 20});
  for (int i = 0; i < 50; ++i) client->sendTo(kProxy, std::to_string(i));
  clock.advance(100);
  std::vector<std::string> inOrder;
  inOrder.reserve(50);
  for (int i = 0; i < 50; ++i) inOrder.push_back(std::to_string(i));
  EXPECT_EQ(arrivedBytes(), inOrder);

  // The clock now stands at 100. With 20 ms of delay and up to 30 of jitter, the second batch must
  // be in by 150.
  arrivals.clear();
  net.setDefaultPath({.delayMs = 20, .jitterMs = 30});
  for (int i = 0; i < 50; ++i) client->sendTo(kProxy, std::to_string(i));
  clock.advance(100);
  EXPECT_EQ(arrivals.size(), 50u);
  EXPECT_NE(arrivedBytes(), inOrder);
  // The subtraction is unsigned, so an arrival stamped before 100 would wrap to a huge number and
  // fail as well.
  for (const Arrival& arrival : arrivals) EXPECT_LE(arrival.atMs - 100, 50u);
}

// While the path is down both datagrams count as lost, even the one for a port nobody holds, so
// the path is judged before the port. Once it is up again, the same send counts as unclaimed.
TEST_F(MemoryNetworkTest, PathDownAndUnboundPortsSwallowDatagrams) {
  auto proxy = openProxy();
  auto client = net.openDatagram({}, [](os::Endpoint, std::string_view) {});
  net.setPath(os::ipv4(127, 0, 0, 1), kProxy.ip, {.down = true});
  client->sendTo(kProxy, "lost");
  client->sendTo({kProxy.ip, 1}, "nobody");
  net.setPath(os::ipv4(127, 0, 0, 1), kProxy.ip, {});
  client->sendTo({kProxy.ip, 1}, "nobody");
  clock.advance(10);
  EXPECT_TRUE(arrivals.empty());
  EXPECT_EQ(net.stats().datagramsLost, 2u);
  EXPECT_EQ(net.stats().datagramsUnclaimed, 1u);
  EXPECT_EQ(net.openDatagram(kProxy, [](os::Endpoint, std::string_view) {}), nullptr);  // taken
}

TEST_F(MemoryNetworkTest, DestroyedSocketHearsNothingMore) {
  auto proxy = openProxy();
  auto client = net.openDatagram({}, [](os::Endpoint, std::string_view) {});
  client->sendTo(kProxy, "late");
  // The datagram is already on its way; the socket is looked for on delivery, not when sending.
  proxy.reset();
  clock.settle();
  EXPECT_TRUE(arrivals.empty());

  // A callback may destroy its own socket.
  std::unique_ptr<os::IDatagramSocket> self;
  int calls = 0;
  self = net.openDatagram({0, 7000}, [&](os::Endpoint, std::string_view) {
    ++calls;
    // Kept as the last statement, since the closure may go with the socket. "b" is already queued
    // by then and must find nobody.
    self.reset();
  });
  client->sendTo({0, 7000}, "a");
  client->sendTo({0, 7000}, "b");
  clock.settle();
  EXPECT_EQ(calls, 1);
}

// A socket at address zero hears its port on any address, but only where no socket holds the exact
// one. "3" therefore reaches it after the exact socket has gone, and the neighbour on another port
// stays silent throughout.
TEST_F(MemoryNetworkTest, DatagramGoesToTheSocketAtItsVeryAddressBeforeTheOneAtAddressZero) {
  std::vector<std::string> heard;
  const auto hear = [&](const char* who) {
    return [&heard, who](os::Endpoint, std::string_view bytes) { heard.push_back(who + std::string(bytes)); };
  };
  auto any = net.openDatagram({0, 6000}, hear("any "));
  auto exact = net.openDatagram({kProxy.ip, 6000}, hear("exact "));
  auto neighbour = net.openDatagram({kProxy.ip, 6001}, hear("neighbour "));
  auto client = net.openDatagram({}, [](os::Endpoint, std::string_view) {});
  client->sendTo({kProxy.ip, 6000}, "1");
  client->sendTo({os::ipv4(127, 0, 0, 1), 6000}, "2");
  clock.settle();
  exact.reset();
  client->sendTo({kProxy.ip, 6000}, "3");
  clock.settle();
  EXPECT_EQ(heard, (std::vector<std::string>{"exact 1", "any 2", "any 3"}));
}

TEST_F(MemoryNetworkTest, SocketDestroyedOnAnotherThreadGoesOnceItsCallbackHasEnded) {
  std::promise<void> called;
  std::atomic<bool> closing = false, ended = false;
  auto socket = net.openDatagram({0, 6000}, [&](os::Endpoint, std::string_view) {
    called.set_value();
    while (!closing) std::this_thread::yield();
    // Time for the destruction to begin its wait, which it must not end before this callback.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ended = true;
  });
  auto client = net.openDatagram({}, [](os::Endpoint, std::string_view) {});
  client->sendTo({os::ipv4(127, 0, 0, 1), 6000}, "x");
  std::thread advancing([&] { clock.settle(); });
  // Makes sure the callback is running before the socket is destroyed; otherwise the reset could
  // win and the callback would never run.
  called.get_future().wait();
  closing = true;
  socket.reset();
  EXPECT_TRUE(ended);
  advancing.join();
}

TEST_F(MemoryNetworkTest, StreamConnectsAndCarriesBytesInOrderInAnySplit) {
  Recorder server, client;
  std::unique_ptr<os::IStream> accepted;
  // The listener passes ownership of the stream to the callback and gets back a reference to its
  // handler, so the handler has to outlive the stream. Both recorders are declared first for that.
  auto listener = net.listen(kProxy, [&](std::unique_ptr<os::IStream> stream) -> os::IStreamHandler& {
    accepted = std::move(stream);
    return server;
  });
  // Set before connecting. The connection reaches the listener at 15 ms and the client learns of
  // it at 30, together with the answer sent at 15. Segments of 3 bytes split even "welcome".
  net.setDefaultPath({.delayMs = 15, .maxSegment = 3});
  auto stream = net.connect(kProxy, client);
  stream->send("sent before connecting, ");
  clock.advance(14);
  EXPECT_EQ(accepted, nullptr);
  clock.advance(1);
  ASSERT_NE(accepted, nullptr);
  EXPECT_TRUE(client.events.empty());
  accepted->send("welcome");
  clock.advance(15);
  EXPECT_EQ(client.events, (std::vector<std::string>{"connected"}));
  EXPECT_EQ(client.received, "welcome");
  EXPECT_TRUE(server.events.empty());  // the accepting side hears no onConnected
  stream->send("and after.");
  // Closing straight after a send must not cut the bytes off: they arrive first, and the end
  // follows as "ended 0".
  stream.reset();
  clock.advance(15);
  EXPECT_EQ(server.received, "sent before connecting, and after.");
  EXPECT_EQ(server.events, (std::vector<std::string>{"ended 0"}));
  EXPECT_EQ(accepted->localEndpoint(), kProxy);
}

// The first connection is made before the path goes down and still hears its refusal. The second
// hears nothing for a whole minute, neither success nor error; one recorder serves both of its
// ends, so its empty list speaks for both.
TEST_F(MemoryNetworkTest, ConnectionWithoutListenerIsRefusedAndDownPathNeverAnswers) {
  Recorder refused, hanging;
  auto first = net.connect({kProxy.ip, 1}, refused);
  net.setPath(os::ipv4(127, 0, 0, 1), kProxy.ip, {.down = true});
  auto listener = net.listen(kProxy, [&](std::unique_ptr<os::IStream>) -> os::IStreamHandler& { return hanging; });
  auto second = net.connect(kProxy, hanging);
  clock.advance(60'000);
  EXPECT_EQ(refused.events, (std::vector<std::string>{"ended " + std::to_string(ECONNREFUSED)}));
  EXPECT_TRUE(hanging.events.empty());
}

}  // namespace
