#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/os/Network.h"
#include "rig/ManualClock.h"
#include "rig/MediaProxy.h"
#include "rig/MemoryNetwork.h"
#include "rig/ProxyLinkService.h"

namespace {

constexpr os::Endpoint kTcp{os::ipv4(10, 9, 0, 1), 4001}, kUdp{os::ipv4(10, 9, 0, 1), 5001};

struct Silent : os::IStreamHandler {
  void onConnected() override {}
  void onBytes(std::string_view /*bytes*/) override {}
  void onEnded(int /*error*/) override {}
};

size_t clientCount(rig::MediaProxy& proxy) {
  size_t count = 0;
  proxy.forEachClient([&](rig::ProxyClient& /*client*/) { ++count; });
  return count;
}

// A proxy that runs for long sees clients come and go: one that leaves in the middle of a packet, one whose bytes
// make no packet at all and one that leaves in good order are all forgotten once the next one comes.
TEST(MediaProxyTest, ForgetsTheClientsWhoseConnectionsEnded) {
  rig::ManualClock clock;
  rig::MemoryNetwork network;
  rig::MediaProxy proxy(network, kTcp, kUdp);
  proxy.addService(std::make_unique<rig::ProxyLinkService>(proxy));
  Silent handler;

  // A signalling header that promises 100 bytes, and 20 of them.
  std::string half(20, '\0');
  half[0] = 100;
  // A length below any header's.
  const std::string bad(12, '\x01');
  for (const std::string& sent : {half, bad, std::string()}) {
    std::unique_ptr<os::IStream> stream = network.connect(kTcp, handler);
    clock.settle();
    if (!sent.empty()) stream->send(sent);
    clock.settle();
    stream.reset();
    clock.settle();
  }
  const std::unique_ptr<os::IStream> staying = network.connect(kTcp, handler);
  clock.settle();

  EXPECT_EQ(proxy.acceptedCount(), 4U);
  EXPECT_EQ(clientCount(proxy), 1U);
}

}  // namespace
