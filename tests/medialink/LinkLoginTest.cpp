#include <algorithm>

#include "LinkRig.h"
#include "tests/support/LogCapture.h"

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

namespace linktest {
namespace {

TEST_F(LinkLogin, SlaveLogsInWithChecksAloneAndKeepsAliveWithChecks) {
  rig::MediaProxy& proxy = addProxy(kProxyA);
  AudioLinkComp& comp = openComp(entry(kProxyA), AudioLinkRole::kSlave);
  ASSERT_TRUE(comp.loginTcp());
  clock.advance(10);
  EXPECT_TRUE(comp.isLoggedIn(Transport::kTcp));
  EXPECT_TRUE(comp.isLoggedIn(Transport::kUdp));
  EXPECT_EQ(proxy.receivedUris(false), Uris{ps::PMediaProxyCheck::kUri});
  EXPECT_EQ(proxy.receivedUris(true), Uris{ps::PMediaProxyCheck::kUri});
  // A slave's TCP login is no login the host hears of.
  EXPECT_TRUE(siteLog.news().empty());

  clock.advance(40'000);
  EXPECT_EQ(proxy.receivedUris(false), Uris(3, ps::PMediaProxyCheck::kUri));
  EXPECT_EQ(countOf(proxy.receivedUris(true), ps::PMediaProxyCheck::kUri), 11u);
  EXPECT_EQ(countOf(proxy.receivedUris(true), ps::PMediaProxyPing::kUri), 0u);
}

TEST_F(LinkLogin, UdpThatFallsSilentIsGivenUpAndMediaFallsBackToTcp) {
  rig::MediaProxy& proxy = addProxy(kProxyA);
  AudioLinkComp& comp = openComp(entry(kProxyA), AudioLinkRole::kMaster);
  watch(comp);
  ASSERT_TRUE(comp.loginTcp());
  clock.advance(10);
  ASSERT_TRUE(comp.isLoggedIn(Transport::kUdp));

  proxy.faults().dropUdp = true;
  // The watchdog looks once a period, and the first look finds the silence just short of one.
  clock.advance(18'000);
  EXPECT_TRUE(comp.isLoggedIn(Transport::kUdp));
  clock.advance(18'000);
  EXPECT_FALSE(comp.isLoggedIn(Transport::kUdp));
  EXPECT_TRUE(comp.isForceTcp());
  EXPECT_TRUE(comp.isLoggedIn(Transport::kTcp));
  EXPECT_EQ(unitEvents().back(), (std::pair{Transport::kUdp, LinkState::kClosed}));
  // The proxy hears that the UDP link left, over TCP.
  EXPECT_EQ(proxy.receivedUris(false).back(), ps::PLeaveMediaProxyUdp::kUri);
  EXPECT_EQ(siteLog.news().back(), ps::MediaLinkNews::kAllLinksDown);

  // Voice now goes over the master's TCP link.
  const size_t before = proxy.receivedUris(false).size();
  ps::PStopVoice stop;
  manager->send(ps::PStopVoice::kUri, stop);
  clock.advance(10);
  EXPECT_EQ(proxy.receivedUris(false).size(), before + 1);
  EXPECT_EQ(proxy.receivedUris(false).back(), ps::PStopVoice::kUri);
}

TEST_F(LinkLogin, BlockedUdpRunsOutOfPortsWhileTcpCarriesOn) {
  rig::MediaProxy& proxy = addProxy(kProxyA);
  proxy.faults().dropUdp = true;
  AudioLinkComp& comp = openComp(entry(kProxyA, {kTcpPort}, {kUdpPort, kUdpPort + 1}), AudioLinkRole::kMaster);
  watch(comp);
  ASSERT_TRUE(comp.loginTcp());
  clock.advance(10);
  ASSERT_TRUE(comp.isLoggedIn(Transport::kTcp));
  clock.advance(2'000);
  EXPECT_EQ(unitEvents().size(), 1u);  // one port left to try
  clock.advance(2'000);
  EXPECT_EQ(unitEvents(), (Events{{Transport::kTcp, LinkState::kUp}, {Transport::kUdp, LinkState::kClosed}}));
  EXPECT_FALSE(comp.isLoggedIn(Transport::kUdp));
  EXPECT_TRUE(comp.isLoggedIn(Transport::kTcp));
  protocol::session::PAudioMediaLinkStat stat;
  manager->getMediaLinkStat(stat);
  EXPECT_EQ(stat.udpConnectCounts[kProxyA], 2u);
  EXPECT_EQ(stat.tcpConnectCounts[kProxyA], 1u);
}

TEST_F(LinkLogin, TcpOnlyMarkerKeepsUdpShutAndSaysSo) {
  rig::MediaProxy& proxy = addProxy(kProxyA);
  siteLog.forceTcp = true;
  AudioLinkComp& comp = openComp(entry(kProxyA), AudioLinkRole::kMaster);
  watch(comp);
  ASSERT_TRUE(comp.loginTcp());
  clock.advance(10);
  EXPECT_TRUE(comp.isLoggedIn(Transport::kTcp));
  EXPECT_TRUE(comp.isForceTcp());
  EXPECT_TRUE(proxy.receivedUris(true).empty());
  // Whoever waits for the UDP login hears at once that none will come.
  EXPECT_EQ(unitEvents(), (Events{{Transport::kTcp, LinkState::kUp}, {Transport::kUdp, LinkState::kClosed}}));
  // A retry is refused as well, and its schedule reset.
  comp.scheduleUdpRetry();
  clock.advance(60'000);
  EXPECT_TRUE(proxy.receivedUris(true).empty());
}

TEST_F(LinkLogin, RoundTripIsTheMeanOfTheLastSixSamples) {
  AudioLinkComp& comp = openComp(entry(kProxyA), AudioLinkRole::kMaster);
  AudioLinkBase& link = comp.tcp();
  EXPECT_EQ(link.getAvgRtt(), 0u);
  EXPECT_EQ(link.getLastRtt(), 0u);
  // Until the ring is full the mean is over the samples so far; then each sample replaces the oldest.
  const struct {
    uint32_t sample, avg;
  } steps[] = {{30, 30}, {50, 40}, {10, 30}, {70, 40}, {40, 40}, {40, 40}, {100, 51}, {5, 44}};
  for (const auto& step : steps) {
    link.addRtt(step.sample);
    EXPECT_EQ(link.getAvgRtt(), step.avg) << "after " << step.sample;
    EXPECT_EQ(link.getLastRtt(), step.sample);
  }
}

TEST_F(LinkLogin, WithTheLevelOffEveryLineReachesTheSinkWithoutText) {
  addProxy(kProxyA);
  const test::LogCapture log(test::LogLevels::kDisabled);
  AudioLinkComp& comp = openComp(entry(kProxyA), AudioLinkRole::kMaster);
  ASSERT_TRUE(comp.loginTcp());
  clock.advance(10);
  ASSERT_TRUE(comp.isLoggedIn(Transport::kUdp));
  comp.close();
  const std::vector<test::CapturedLine> lines = log.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                          [](const test::CapturedLine& line) { return line.function == "AudioLinkComp::close"; }));
  for (const test::CapturedLine& line : lines) EXPECT_TRUE(line.text.empty()) << line.function;
}

}  // namespace
}  // namespace linktest
