#include <algorithm>

#include "LinkRig.h"

namespace linktest {
namespace {

using Events = std::vector<std::pair<Transport, LinkState>>;
using Uris = std::vector<uint32_t>;

size_t countOf(const Uris& list, uint32_t uri) {
  return static_cast<size_t>(std::count(list.begin(), list.end(), uri));
}

using LinkLogin = LinkRig;

TEST_F(LinkLogin, MasterLogsInOverTcpThenUdpAndKeepsAliveAcrossTheClockWrap) {
  rig::MediaProxy& proxy = addProxy(kProxyA);
  AudioLinkComp& comp = openComp(entry(kProxyA), AudioLinkRole::kMaster);
  watch(comp);
  ASSERT_TRUE(comp.loginTcp());
  clock.advance(10);

  EXPECT_TRUE(comp.isLoggedIn(Transport::kTcp));
  EXPECT_TRUE(comp.isLoggedIn(Transport::kUdp));
  EXPECT_EQ(proxy.receivedUris(false), Uris{ps::PLoginMediaProxy2::kUri});
  // A UDP master checks first and sends its real login on the answer.
  EXPECT_EQ(proxy.receivedUris(true), (Uris{ps::PMediaProxyCheck::kUri, ps::PLoginMediaProxy2::kUri}));
  EXPECT_EQ(unitEvents(), (Events{{Transport::kTcp, LinkState::kUp}, {Transport::kUdp, LinkState::kUp}}));
  EXPECT_FALSE(unitLog.offTaskThread);
  EXPECT_EQ(siteLog.news(), std::vector<ps::MediaLinkNews>{ps::MediaLinkNews::kTcpLoggedIn});

  // Two minutes, across the wrap of the millisecond count: pings every 20 s on TCP and every 4 s on UDP, and the
  // answers keep both watchdogs quiet.
  clock.advance(120'000);
  EXPECT_TRUE(comp.isLoggedIn(Transport::kTcp));
  EXPECT_TRUE(comp.isLoggedIn(Transport::kUdp));
  EXPECT_EQ(countOf(proxy.receivedUris(false), ps::PMediaProxyPing::kUri), 6u);
  EXPECT_EQ(countOf(proxy.receivedUris(true), ps::PMediaProxyPing::kUri), 30u);
  EXPECT_EQ(countOf(proxy.receivedUris(true), ps::PMediaProxyRealRtt2::kUri), 30u);
  EXPECT_EQ(manager->getPingStat()->sendTCPPingCount, 6u);
  EXPECT_EQ(manager->getPingStat()->recvUDPPingResCount, 30u);
  EXPECT_EQ(unitEvents().size(), 2u);
}

}  // namespace
}  // namespace linktest
