#include <chrono>
#include <thread>

#include "LinkRig.h"

namespace linktest {
namespace {

// One master login over the machine's own sockets, on the real clock: the proxy listens on 127.0.0.1.
TEST(LoopbackLogin, MasterLogsInOverRealTcpAndUdp) {
  os::setNetwork(nullptr);
  ProtoTaskThread taskThread;
  TaskGate gate{taskThread};
  ProtoPacketPool hostPool;
  AudioPacketPool audioPool;
  SiteLog siteLog;
  rig::MediaProxy proxy(os::network(), {os::ipv4(127, 0, 0, 1), 0}, {os::ipv4(127, 0, 0, 1), 0});
  proxy.addService(std::make_unique<rig::ProxyLinkService>(proxy));
  const os::Endpoint tcp = proxy.tcpEndpoint(), udp = proxy.udpEndpoint();
  ASSERT_NE(tcp.port, 0);
  ASSERT_NE(udp.port, 0);

  auto manager = std::make_unique<AudioLinkManager>(std::make_unique<TestSite>(gate, hostPool, audioPool, siteLog));
  AudioLinkComp* comp = nullptr;
  {
    const TaskGate::Pass pass = gate.enter();
    ProtoIPInfoEx* entry = manager->proxyList().addOrFind(tcp.ip, {tcp.port}, {udp.port});
    comp = manager->createComp(entry, 0);
    ASSERT_TRUE(manager->addComp(comp));
    manager->updateRole(comp, 0);
    ASSERT_TRUE(comp->loginTcp());
  }
  // Waits for the sockets, not for a timer: the first of the link's timers is seconds away.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  while (!(comp->isLoggedIn(Transport::kTcp) && comp->isLoggedIn(Transport::kUdp)) &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  EXPECT_TRUE(comp->isLoggedIn(Transport::kTcp));
  EXPECT_TRUE(comp->isLoggedIn(Transport::kUdp));
  EXPECT_EQ(proxy.receivedUris(false), std::vector<uint32_t>{ps::PLoginMediaProxy2::kUri});
  EXPECT_EQ(proxy.receivedUris(true), (std::vector<uint32_t>{ps::PMediaProxyCheck::kUri, ps::PLoginMediaProxy2::kUri}));

  {
    const TaskGate::Pass pass = gate.enter();
    manager->closeAllLinks();
  }
  gate.stop();
  manager.reset();
}

}  // namespace
}  // namespace linktest
