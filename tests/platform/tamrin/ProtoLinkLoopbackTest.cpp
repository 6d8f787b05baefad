// Links over real sockets, all on the loopback address with ports that the system chooses.
#include <gtest/gtest.h>
#include <asio.hpp>

#include <condition_variable>
#include <mutex>

#include "ProtoLinkRecorder.h"
#include "platform/os/Network.h"
#include "platform/tamrin/ProtoLink.h"

namespace {

const uint32_t kLoopback = os::ipv4(127, 0, 0, 1);

/// A proxy's end of the stream: keeps what arrives and answers with what the test gives it.
class Peer final : public os::IStreamHandler {
 public:
  void onConnected() override {}
  void onBytes(std::string_view bytes) override {
    const std::lock_guard lock(m_lock);
    m_received.append(bytes);
    m_changed.notify_all();
  }
  void onEnded(int /*error*/) override {
    const std::lock_guard lock(m_lock);
    m_ended = true;
    m_changed.notify_all();
  }

  bool waitForBytes(size_t size) {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_received.size() >= size; });
  }
  bool waitForEnd() {
    std::unique_lock lock(m_lock);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_ended; });
  }
  std::string received() {
    const std::lock_guard lock(m_lock);
    return m_received;
  }

  std::unique_ptr<os::IStream> stream;

 private:
  std::mutex m_lock;
  std::condition_variable m_changed;
  std::string m_received;
  bool m_ended = false;
};

class ProtoLinkLoopbackTest : public testing::Test {
 protected:
  void SetUp() override {
    listener = os::network().listen({kLoopback, 0}, [this](std::unique_ptr<os::IStream> stream) -> os::IStreamHandler& {
      const std::lock_guard lock(m_lock);
      peer.stream = std::move(stream);
      m_accepted.notify_all();
      return peer;
    });
    ASSERT_NE(listener, nullptr);
  }
  // A link that fails ends its connection from the connection's own callback, and may leave the network's thread to
  // end alone: the test waits for it, as a host does when its last channel goes.
  void TearDown() override {
    link.close();
    os::settleNetwork();
  }

  bool waitForAccept() {
    std::unique_lock lock(m_lock);
    return m_accepted.wait_for(lock, std::chrono::seconds(10), [&] { return peer.stream != nullptr; });
  }

  Peer peer;
  std::unique_ptr<os::IListener> listener;
  ProtoLinkRecorder recorder;
  ProtoLink link{LinkType::kTcp, 0x8702, recorder};

 private:
  std::mutex m_lock;
  std::condition_variable m_accepted;
};

TEST_F(ProtoLinkLoopbackTest, TwoEndsExchangePacketsOverTcp) {
  ASSERT_TRUE(link.connect(kLoopback, {listener->localEndpoint().port}));
  ASSERT_TRUE(recorder.waitFor("connected"));
  ASSERT_TRUE(waitForAccept());
  EXPECT_EQ(link.getLocalIp(), kLoopback);
  EXPECT_NE(link.getLocalPort(), 0);

  const std::string login = signalPacket(1, "login");
  link.send(login);
  ASSERT_TRUE(peer.waitForBytes(login.size()));
  EXPECT_EQ(peer.received(), login);

  // Many packets in one go arrive cut wherever the stream cut them, and are whole again at the link.
  std::string burst;
  std::vector<std::string> packets;
  for (int i = 0; i < 200; ++i) {
    packets.push_back(i % 2 ? audioPacket(std::string(i, 'v'))
                            : signalPacket(i, std::string(static_cast<size_t>(i) * 97, 's')));
    burst += packets.back();
  }
  for (size_t at = 0; at < burst.size(); at += 1000) peer.stream->send(std::string_view(burst).substr(at, 1000));
  ASSERT_TRUE(recorder.waitFor("data", packets.size()));
  EXPECT_EQ(recorder.packets(), packets);

  peer.stream.reset();
  ASSERT_TRUE(recorder.waitFor("closed"));
  EXPECT_FALSE(link.isConnected() || link.isConnecting());
}

TEST_F(ProtoLinkLoopbackTest, CloseStillSendsWhatWasQueuedJustBefore) {
  ASSERT_TRUE(link.connect(kLoopback, {listener->localEndpoint().port}));
  ASSERT_TRUE(recorder.waitFor("connected"));
  ASSERT_TRUE(waitForAccept());
  const std::string leave = signalPacket(2, "leave");
  link.send(leave);
  link.close();
  ASSERT_TRUE(peer.waitForEnd());
  EXPECT_EQ(peer.received(), leave);
  EXPECT_EQ(recorder.events(), std::vector<std::string>{"connected"});
}

TEST_F(ProtoLinkLoopbackTest, ARefusedConnectIsAnError) {
  const uint16_t port = listener->localEndpoint().port;
  listener.reset();
  ASSERT_TRUE(link.connect(kLoopback, {port}));
  ASSERT_TRUE(recorder.waitFor("error"));
  EXPECT_NE(link.getLastError(), 0);
  EXPECT_FALSE(link.isConnected() || link.isConnecting());
}

// A peer that never reads: the system completes the handshake, and nobody ever takes the bytes.
TEST(ProtoLinkStalledPeerTest, FourMebibytesWaitingBreakTheLink) {
  asio::io_context context;
  const asio::ip::tcp::acceptor server(context, {asio::ip::address_v4::loopback(), 0}, false);

  ProtoLinkRecorder recorder;
  ProtoLink link(LinkType::kTcp, 0, recorder);
  ASSERT_TRUE(link.connect(kLoopback, {server.local_endpoint().port()}));
  ASSERT_TRUE(recorder.waitFor("connected"));
  const std::string packet = signalPacket(3, std::string((1u << 20) - 10, 'x'));
  for (int sent = 0; sent < 256 && link.isConnected(); ++sent) link.send(packet);
  ASSERT_TRUE(recorder.waitFor("error"));
  EXPECT_EQ(link.getLastError(), os::IStream::kBacklogError);
  link.close();
  os::settleNetwork();
}

TEST(ProtoLinkUdpTest, ADatagramIsOnePacketBothWays) {
  // The proxy's end echoes each datagram to its sender.
  std::unique_ptr<os::IDatagramSocket> proxy;
  std::mutex lock;
  std::vector<std::string> atProxy;
  proxy = os::network().openDatagram({kLoopback, 0}, [&](os::Endpoint from, std::string_view bytes) {
    {
      const std::lock_guard guard(lock);
      atProxy.emplace_back(bytes);
    }
    proxy->sendTo(from, bytes);
  });
  ASSERT_NE(proxy, nullptr);

  ProtoLinkRecorder recorder;
  ProtoLink link(LinkType::kUdp, 0, recorder);
  ASSERT_TRUE(link.connect(kLoopback, {proxy->localEndpoint().port}));
  EXPECT_TRUE(link.isConnected());
  const std::vector<std::string> packets = {signalPacket(816 << 8 | 2, "check"), audioPacket("voice"), "junk"};
  for (const auto& packet : packets) link.send(packet);
  ASSERT_TRUE(recorder.waitFor("data", packets.size()));
  EXPECT_EQ(recorder.packets(), packets);  // Loopback neither loses nor reorders.
  EXPECT_TRUE(link.isConnected());
  link.close();
  proxy.reset();
  const std::lock_guard guard(lock);
  EXPECT_EQ(atProxy, packets);
}

}  // namespace
