/*
 * Drives ProtoLink through a fake network, with no real socket and, but for one test, on a single
 * thread. A test connects a link, takes the newest record from the network's streams or datagrams,
 * and calls its handler the way the network would: onConnected, then onBytes, then onEnded. What
 * the link raises in turn lands in a recorder, and what it sends lands in the record, so both
 * directions can be compared byte for byte.
 */
#include "platform/tamrin/ProtoLink.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include "ProtoLinkFakeNetwork.h"
#include "ProtoLinkRecorder.h"
#include "platform/tav/Marshallable.h"

namespace {

using Events = std::vector<std::string>;

const uint32_t kProxy = os::ipv4(10, 1, 2, 3);  // Made up: only the fake network sees it.

// A small body for the send overload that takes a record; fields lists the members that go into
// the packed form.
struct Login : tav::Record<Login> {
  uint32_t uid = 0;
  std::string nick;
  static auto fields(auto& self) { return std::tie(self.uid, self.nick); }
};

class ProtoLinkTest : public testing::Test {
 protected:
  // The order of these members matters: the links are destroyed first, while the network and the
  // recorder they use still exist.
  ProtoLinkFakeNetwork network;
  ProtoLinkRecorder recorder;
  ProtoLink tcp{LinkType::kTcp, 0x8702, recorder};
  ProtoLink udp{LinkType::kUdp, 0, recorder};

  // Opens a new stream at each call, to port 8001 as the last of the two, and returns the handler
  // of that stream, not of an earlier one.
  os::IStreamHandler& connectTcp() {
    EXPECT_TRUE(tcp.connect(kProxy, {8000, 8001}));
    auto& handler = *network.streams.back()->handler;
    handler.onConnected();
    return handler;
  }
};

TEST_F(ProtoLinkTest, ConnectTriesTheLastPortAndNamesItAtOnce) {
  ASSERT_TRUE(tcp.connect(kProxy, {8000, 8001, 8002}));
  EXPECT_EQ(network.streams.back()->peer, (os::Endpoint{kProxy, 8002}));
  EXPECT_EQ(tcp.getPeerIp(), kProxy);
  EXPECT_EQ(tcp.getPeerPort(), 8002);
  EXPECT_TRUE(tcp.isConnecting());
  EXPECT_FALSE(tcp.isConnected());

  network.streams.back()->handler->onConnected();
  EXPECT_TRUE(tcp.isConnected());
  EXPECT_EQ(recorder.events(), Events{"connected"});

  // With no port to try, connect fails, yet the connection that was up is given up all the same.
  EXPECT_FALSE(tcp.connect(kProxy, {}));
  EXPECT_EQ(tcp.getStatus(), LinkStatus::kClosed);
  // Three parts do not make an address, so the text is refused; the full form below gives the same
  // number as kProxy.
  EXPECT_FALSE(tcp.connect("10.1.2", {8000}));
  EXPECT_TRUE(tcp.connect("10.1.2.3", {8000}));
  EXPECT_EQ(tcp.getPeerIp(), kProxy);
}

TEST_F(ProtoLinkTest, ConnectionIdsAreUniqueAndChangeOnlyAtConnect) {
  connectTcp();
  const uint32_t first = tcp.getConnId();
  ASSERT_TRUE(udp.connect(kProxy, {9000}));
  EXPECT_NE(udp.getConnId(), first);

  tcp.send(signalPacket(1, "x"));
  // This is still the TCP stream, because the UDP link's socket went into datagrams.
  network.streams.back()->handler->onEnded(0);
  tcp.close();
  EXPECT_EQ(tcp.getConnId(), first);
  EXPECT_TRUE(tcp.isSameLink(first));

  ASSERT_TRUE(tcp.reconnect());
  EXPECT_NE(tcp.getConnId(), first);
  EXPECT_NE(tcp.getConnId(), udp.getConnId());
  // Reconnect takes no arguments: it goes back to the address and the last port of the earlier
  // connect.
  EXPECT_EQ(network.streams.back()->peer, (os::Endpoint{kProxy, 8001}));
}

TEST_F(ProtoLinkTest, PacketsComeWholeFromAnySplitOfTheStream) {
  const std::string packets[] = {signalPacket(804 << 8 | 2, "login result"), audioPacket("voice!"),
                                 signalPacket(815 << 8 | 2, "")};
  const std::string stream = packets[0] + packets[1] + packets[2];
  // The three packets take 22, 10 and 10 bytes, so the first cut moves through offsets 0 to 42 and
  // falls inside headers as well as bodies.
  for (size_t first = 0; first <= stream.size(); ++first) {
    // When both cuts coincide or lie at an end, a piece is empty, which the link has to accept as
    // no progress.
    for (size_t second = first; second <= stream.size(); second += 3) {
      ProtoLinkRecorder handler;
      ProtoLink link(LinkType::kTcp, 0, handler);
      ASSERT_TRUE(link.connect(kProxy, {8000}));
      auto& socket = *network.streams.back()->handler;
      socket.onConnected();
      socket.onBytes(std::string_view(stream).substr(0, first));
      socket.onBytes(std::string_view(stream).substr(first, second - first));
      socket.onBytes(std::string_view(stream).substr(second));
      ASSERT_EQ(handler.packets(), (std::vector<std::string>{packets[0], packets[1], packets[2]}))
          << "cut at " << first << " and " << second;
      EXPECT_TRUE(link.isConnected());
    }
  }
}

TEST_F(ProtoLinkTest, ALengthThatTheFramingForbidsBreaksATcpLink) {
  struct Case {
    const char* name;
    std::string bytes;
  };
  std::string tooLong = signalPacket(1, "");
  const uint32_t length = (1u << 20) + 1;
  // Just the length field changes and the body stays empty, so the link has to refuse on the
  // header alone instead of waiting for a mebibyte to come.
  std::memcpy(tooLong.data(), &length, 4);
  std::string tooShort = signalPacket(1, "");
  // The header itself takes 10 bytes, so a total length of 9 cannot be true.
  tooShort[0] = 9;
  std::string badMark = audioPacket("v");
  badMark[3] = static_cast<char>(0x81);
  const Case cases[] = {{"over 1 MiB", tooLong}, {"under its header", tooShort}, {"bad voice mark", badMark}};
  for (const Case& c : cases) {
    ProtoLinkRecorder handler;
    ProtoLink link(LinkType::kTcp, 0, handler);
    ASSERT_TRUE(link.connect(kProxy, {8000}));
    auto& stream = *network.streams.back();
    stream.handler->onConnected();
    // One good packet on either side of the bad one, in a single read: the first is still
    // delivered, the last is not, because the place where it starts can no longer be known.
    stream.handler->onBytes(signalPacket(2, "fine") + c.bytes + signalPacket(3, "never"));
    EXPECT_EQ(handler.events(), (Events{"connected", "data", "error"})) << c.name;
    EXPECT_EQ(link.getLastError(), kLinkErrorBadLength) << c.name;
    EXPECT_EQ(link.getStatus(), LinkStatus::kClosed) << c.name;
    EXPECT_TRUE(stream.destroyed) << c.name;
    link.send(signalPacket(4, "dropped"));
    EXPECT_EQ(stream.sent, "") << c.name;
  }
}

TEST_F(ProtoLinkTest, AnErrorOrAPeerCloseLeavesTheLinkClosed) {
  // A nonzero code is raised as an error and kept for getLastError; the zero further down counts
  // as an orderly close and leaves no old 104 behind.
  connectTcp().onEnded(104);
  EXPECT_EQ(recorder.events(), (Events{"connected", "error"}));
  EXPECT_EQ(tcp.getLastError(), 104);
  EXPECT_FALSE(tcp.isConnected() || tcp.isConnecting());

  connectTcp().onEnded(0);
  EXPECT_EQ(recorder.events(), (Events{"connected", "error", "connected", "closed"}));
  EXPECT_EQ(tcp.getLastError(), 0);
  EXPECT_FALSE(tcp.isConnected() || tcp.isConnecting());

  // A connect that fails ends without having connected.
  ASSERT_TRUE(tcp.connect(kProxy, {8000}));
  network.streams.back()->handler->onEnded(111);
  EXPECT_EQ(recorder.events().back(), "error");
  EXPECT_FALSE(tcp.isConnecting());
}

TEST_F(ProtoLinkTest, TheOwnersCloseSendsWhatWasQueuedAndRaisesNothing) {
  connectTcp();
  Login login;
  login.uid = 7;
  login.nick = "ab";
  tcp.send(804 << 8 | 2, login);
  // The record overload has to yield the same bytes as a hand-made packet: the 10-byte header
  // followed by the packed fields.
  const std::string expected = signalPacket(804 << 8 | 2, login.pack_to_string());
  tcp.close();

  auto& stream = *network.streams.back();
  EXPECT_EQ(stream.sent, expected);
  EXPECT_TRUE(stream.destroyed);
  EXPECT_EQ(recorder.events(), Events{"connected"});
  EXPECT_FALSE(tcp.isConnected() || tcp.isConnecting());

  tcp.send(signalPacket(1, "late"));
  tcp.send(1, login);
  EXPECT_EQ(stream.sent, expected);
}

TEST_F(ProtoLinkTest, ConnectEndsTheOldConnectionFirstAndSilently) {
  connectTcp();
  tcp.send(signalPacket(1, "leave"));
  // Taken before the second connect, after which back() is the new stream.
  auto& oldStream = *network.streams.back();
  ASSERT_TRUE(tcp.connect(kProxy, {8000}));
  EXPECT_TRUE(oldStream.destroyed);
  EXPECT_EQ(oldStream.sent, signalPacket(1, "leave"));
  EXPECT_EQ(network.streams.size(), 2u);
  EXPECT_EQ(recorder.events(), Events{"connected"});
  EXPECT_TRUE(tcp.isConnecting());
}

TEST_F(ProtoLinkTest, ACallbackMayCloseOrReconnectItsOwnLink) {
  class Closer final : public IProtoLinkHandler {
   public:
    ProtoLink* link = nullptr;
    int packets = 0;
    void onConnected() override {}
    void onError() override {}
    void onClosed() override {}
    void onData(std::string_view /*bytes*/) override {
      ++packets;
      // Replaces the connection while the old stream's onBytes is still running further up the
      // stack. The link must then drop the rest of that read, so packet b is not delivered
      // although it has already arrived.
      link->connect(kProxy, {8000});
    }
  } closer;
  ProtoLink link(LinkType::kTcp, 0, closer);
  closer.link = &link;
  ASSERT_TRUE(link.connect(kProxy, {8000}));
  auto& stream = *network.streams.back();
  stream.handler->onConnected();
  stream.handler->onBytes(signalPacket(1, "a") + signalPacket(2, "b"));
  EXPECT_EQ(closer.packets, 1);
  EXPECT_TRUE(stream.destroyed);
  EXPECT_TRUE(link.isConnecting());
}

// A connection that ends lets go of its socket within the callback that tells of the end, so a close from another
// thread, which waits for that callback, returns only once the socket is gone too. When a host releases its last
// channel, no socket of the network may then still be on its way out, or its thread would go on alone.
TEST_F(ProtoLinkTest, ACloseFromAnotherThreadWaitsForTheSocketThatTheEndLetsGo) {
  std::mutex lock;  // Guards what follows.
  std::condition_variable changed;
  bool closing = false, closed = false, goneWhenClosed = false;
  std::thread closer;
  class StartsACloser final : public IProtoLinkHandler {
   public:
    std::function<void()> onEnd;
    void onConnected() override {}
    void onError() override { onEnd(); }
    void onClosed() override { onEnd(); }
    void onData(std::string_view /*bytes*/) override {}
  } handler;
  ProtoLink link(LinkType::kTcp, 0, handler);
  ASSERT_TRUE(link.connect(kProxy, {8000}));
  auto& stream = *network.streams.back();
  handler.onEnd = [&] {
    // The close runs on its own thread and is joined after onEnded has returned. Joining here
    // would deadlock, as close waits for this very callback.
    closer = std::thread([&] {
      {
        const std::lock_guard guard(lock);
        closing = true;
        changed.notify_all();
      }
      link.close();
      const std::lock_guard guard(lock);
      // Read right after close returns: false here means that close came back while the socket was
      // still going.
      goneWhenClosed = stream.destroyed;
      closed = true;
    });
  };
  // While the socket goes, a close that does not wait for it gets every chance to come back first.
  stream.onDestroy = [&] {
    std::unique_lock guard(lock);
    changed.wait_for(guard, std::chrono::seconds(10), [&] { return closing; });
    // The lock is released around each yield, since the closer needs it to set closed. The fake
    // marks the stream destroyed after this function returns, so a close that comes back too early
    // is sure to see false.
    for (int chance = 0; chance < 10000 && !closed; ++chance) {
      guard.unlock();
      std::this_thread::yield();
      guard.lock();
    }
  };
  stream.handler->onConnected();
  stream.handler->onEnded(104);
  // If the end was never raised, no thread was started, and join would throw.
  ASSERT_TRUE(closer.joinable());
  closer.join();
  EXPECT_TRUE(goneWhenClosed);
}

TEST_F(ProtoLinkTest, AUdpLinkSendsAtOnceAndHearsOnlyItsPeer) {
  ASSERT_TRUE(udp.connect(kProxy, {9000, 9001}));
  // A datagram link has no handshake to wait for, so it counts as connected as soon as connect
  // returns.
  EXPECT_TRUE(udp.isConnected());
  EXPECT_EQ(udp.getPeerPort(), 9001);
  udp.send(signalPacket(816 << 8 | 2, "check"));
  auto& socket = *network.datagrams.back();
  ASSERT_EQ(socket.sent.size(), 1u);
  EXPECT_EQ(socket.sent[0].first, (os::Endpoint{kProxy, 9001}));

  // Address and port both have to match: this datagram fails on the port, the next one on the
  // address.
  socket.onDatagram({kProxy, 9000}, signalPacket(1, "other port"));
  socket.onDatagram({os::ipv4(10, 9, 9, 9), 9001}, signalPacket(1, "other host"));
  socket.onDatagram({kProxy, 9001}, "\x01\x02");  // Bad, but the handler judges it.
  socket.onDatagram({kProxy, 9001}, audioPacket("v"));
  EXPECT_EQ(recorder.packets(), (std::vector<std::string>{"\x01\x02", audioPacket("v")}));
  EXPECT_TRUE(udp.isConnected());
  // The count is 2 + 5 = 7 bytes; the two datagrams from strangers are not in it.
  EXPECT_EQ(udp.getRecvBytes(), 2 + audioPacket("v").size());

  udp.close();
  EXPECT_TRUE(socket.destroyed);
  udp.send(signalPacket(1, "late"));
  EXPECT_EQ(socket.sent.size(), 1u);
}

TEST_F(ProtoLinkTest, KeepsItsSettingsAndRoundTripTimes) {
  EXPECT_EQ(tcp.getLinkOpt(), 0x8702u);
  EXPECT_EQ(tcp.getLinkHandler(), &recorder);
  EXPECT_TRUE(tcp.isTcpLink());
  EXPECT_FALSE(udp.isTcpLink());
  auto* proxy = reinterpret_cast<protocol::IProxy*>(&recorder);  // Only kept, never called.
  tcp.setProxy(proxy);
  EXPECT_EQ(tcp.getProxy(), proxy);
  tcp.addRtt(80);
  tcp.addRtt(160);
  EXPECT_EQ(tcp.getLastRtt(), 160u);
  // A plain mean would be 120. The result fits an average that starts at the first sample and
  // moves an eighth of the way to each new one: (7 * 80 + 160) / 8 = 90.
  EXPECT_EQ(tcp.getAvgRtt(), 90u);
}

}  // namespace
