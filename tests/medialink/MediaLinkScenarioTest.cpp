#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "audiosdk/ETSessEvent.h"
#include "protocol/Link.h"
#include "protocol/ProxyList.h"
#include "tests/support/CallRig.h"

// Whole channels on the manual clock: what the proxies and the host see while the links come up, fail over and
// follow the server's moves.

namespace calltest {
namespace {

// The first two are where the rig puts its proxies.
constexpr uint32_t kProxyA = os::ipv4(10, 9, 0, 1), kProxyB = os::ipv4(10, 9, 0, 2);
constexpr uint32_t kProxyC = os::ipv4(10, 9, 0, 3), kProxyD = os::ipv4(10, 9, 0, 4);

size_t count(const std::vector<uint32_t>& uris, uint32_t uri) {
  return static_cast<size_t>(std::count(uris.begin(), uris.end(), uri));
}

using MediaLinkScenario = CallRig;

TEST_F(MediaLinkScenario, MasterAndSlaveComeUpFromTheList) {
  start();
  expectLinks(kProxyA, kProxyB, {});
  // The master logs in over TCP and then UDP; the slave's TCP and UDP links log in with checks alone.
  const std::vector<uint32_t> masterTcp = fromSpeaker(kProxyA, false), slaveTcp = fromSpeaker(kProxyB, false);
  EXPECT_EQ(count(masterTcp, ps::PLoginMediaProxy2::kUri), 1U);
  EXPECT_EQ(count(fromSpeaker(kProxyA, true), ps::PLoginMediaProxy2::kUri), 1U);
  EXPECT_EQ(count(slaveTcp, ps::PLoginMediaProxy2::kUri), 0U);
  EXPECT_GE(count(slaveTcp, ps::PMediaProxyCheck::kUri), 1U);
  EXPECT_EQ(count(fromSpeaker(kProxyB, true), ps::PLoginMediaProxy2::kUri), 0U);
  EXPECT_EQ(front.requestCount(), 0U);
  talk(100);
  listen(1000);
  EXPECT_EQ(heard().played, 100U);
}

TEST_F(MediaLinkScenario, DeadMasterIsReplacedByTheSlaveAndANewSlaveOpens) {
  proxyIps.push_back(kProxyC);
  start();
  expectLinks(kProxyA, kProxyB, {kProxyC});
  proxyAt(kProxyA).kill();
  listen(2000);
  // The slave turns master without leaving its proxy, and the proxy nobody used yet becomes the slave.
  expectLinks(kProxyB, kProxyC, {});
  EXPECT_EQ(count(fromSpeaker(kProxyB, false), ps::PLoginMediaProxy2::kUri), 1U);
  EXPECT_EQ(front.requestCount(), 0U);
  talk(100);
  listen(1000);
  EXPECT_EQ(heard().lastFrame, 100U);
}

TEST_F(MediaLinkScenario, RejectingProxiesAreDroppedForOthersAndReported) {
  proxyIps = {kProxyA, kProxyB, kProxyC, kProxyD};
  startProxies();
  proxyAt(kProxyA).faults().rejectLogins = true;
  proxyAt(kProxyB).faults().rejectLogins = true;
  startClients();
  listen(2000);
  expectLinks(kProxyC, kProxyD, {kProxyA, kProxyB});
  // Each refusing proxy is asked once, and the second proxy given up is reported with both.
  EXPECT_EQ(count(fromSpeaker(kProxyA, false), ps::PLoginMediaProxy2::kUri), 1U);
  EXPECT_EQ(count(fromSpeaker(kProxyB, false), ps::PLoginMediaProxy2::kUri), 1U);
  const std::vector<std::string> sent = reports(*speaker, ps::PReportConnectMpFail::kUri);
  ASSERT_EQ(sent.size(), 1U);
  ps::PReportConnectMpFail report;
  ProtoHelper::unpack(sent.front(), report);
  EXPECT_EQ(report.failCount, 2U);
  EXPECT_EQ(report.ips, (std::set<uint32_t>{kProxyA, kProxyB}));
  EXPECT_EQ(report.uid, kSpeakerUid);
}

// A proxy that takes the connection and then stalls or hangs up holds the channel up only until the login gives up.
class FailingProxy : public MediaLinkScenario, public ::testing::WithParamInterface<bool> {};

TEST_P(FailingProxy, IsLeftForTheNextOne) {
  const bool stall = GetParam();
  proxyIps = {kProxyA, kProxyB, kProxyC};
  startProxies();
  (stall ? proxyAt(kProxyA).faults().stallLogins : proxyAt(kProxyA).faults().closeOnLogin) = true;
  startClients();
  listen(60'000);
  expectLinks(kProxyB, kProxyC, {kProxyA});
  EXPECT_GE(proxyAt(kProxyA).acceptedCount(), 2U);  // both users tried it
  const uint32_t accepted = proxyAt(kProxyA).acceptedCount();
  listen(60'000);
  EXPECT_EQ(proxyAt(kProxyA).acceptedCount(), accepted);
}

INSTANTIATE_TEST_SUITE_P(StallOrClose, FailingProxy, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& param) { return param.param ? "Stall" : "Close"; });

TEST_F(MediaLinkScenario, UdpThatFallsSilentIsGivenUpAndVoiceGoesOverTcp) {
  start();
  talk(100);
  listen(500);
  ASSERT_EQ(heard().played, 100U);
  network.setDatagramRule([](os::Endpoint, os::Endpoint, std::string_view) { return std::optional<uint32_t>{}; });
  // Long enough for the UDP links to notice the silence and give up.
  listen(60'000);
  const uint64_t streamBefore = network.stats().streamBytesDelivered;
  talk(100);
  listen(1000);
  const rig::SpeakerPlayout playout = heard();
  EXPECT_EQ(playout.lastFrame, 200U);
  EXPECT_GE(playout.played, 195U);
  EXPECT_EQ(playout.corrupt, 0U);
  EXPECT_GT(network.stats().streamBytesDelivered - streamBefore, 100U * kFrameSize);
  // The TCP links stay where they were.
  expectLinks(kProxyA, kProxyB, {});
}

TEST_F(MediaLinkScenario, ForcedProxiesTakeBothSlots) {
  proxyIps = {kProxyA, kProxyB, kProxyC, kProxyD};
  startProxies({}, {kProxyA, kProxyB});
  startClients();
  expectLinks(kProxyA, kProxyB, {kProxyC, kProxyD});
  ps::PForceConnectMediaProxy force;
  force.list = {listing(kProxyC), listing(kProxyD)};
  deliver(*speaker, ps::PForceConnectMediaProxy::kUri, force);
  listen(3000);
  expectLinks(kProxyC, kProxyD, {kProxyA, kProxyB});
}

// The server tells the channel to reconnect: both links and every proxy it knew go, and it asks for new proxies at
// once, rather than telling the host that none is left.
TEST_F(MediaLinkScenario, ReconnectDropsEveryProxyAndLogsInToTheNextList) {
  proxyIps = {kProxyA, kProxyB, kProxyC, kProxyD};
  startProxies({}, {kProxyA, kProxyB, kProxyC});
  startClients();
  expectLinks(kProxyA, kProxyB, {kProxyC, kProxyD});
  front.setProxies({listing(kProxyC), listing(kProxyD)});
  deliver(*speaker, ps::PReconnectSess::kUri, ps::PReconnectSess{});
  listen(3000);
  EXPECT_EQ(front.requestCount(), 1U);
  expectLinks(kProxyC, kProxyD, {kProxyA, kProxyB});
  const std::vector<rig::HostNote> events = speaker->host.events();
  EXPECT_TRUE(std::none_of(events.begin(), events.end(), [](const rig::HostNote& note) {
    return note.code == ps::ETMediaLinkEvent::kCode &&
           note.sub == static_cast<uint32_t>(ps::MediaLinkNews::kNoProxyLeft);
  }));
  talk(100);
  listen(1000);
  EXPECT_EQ(heard().lastFrame, 100U);
}

TEST_F(MediaLinkScenario, DoubleVoiceTakesTheSlavesUdpAndSingleVoiceGivesItBack) {
  start();
  const auto slaveUdpLogins = [&] { return count(fromSpeaker(kProxyB, true), ps::PLoginMediaProxy2::kUri); };
  const auto slaveUdpTraffic = [&] { return fromSpeaker(kProxyB, true).size(); };
  ASSERT_EQ(slaveUdpLogins(), 0U);

  ps::PDoubleVoice doubleVoice;
  doubleVoice.on = true;
  deliver(*speaker, ps::PDoubleVoice::kUri, doubleVoice);
  listen(1000);
  // The slave's UDP link logs in as a master would, and voice goes to both proxies.
  EXPECT_EQ(slaveUdpLogins(), 1U);
  size_t before = slaveUdpTraffic();
  talk(100);
  listen(1000);
  const size_t doubled = slaveUdpTraffic() - before;
  EXPECT_GE(doubled, 25U);
  EXPECT_EQ(heard().played, 100U);
  EXPECT_EQ(heard().corrupt, 0U);
  // Only the UDP link changed its mode: the TCP links stay as they were.
  const auto tcpAsBefore = [&] {
    EXPECT_TRUE(speakerAt(kProxyA).master);
    EXPECT_TRUE(speakerAt(kProxyB).tcpLoggedIn);
    EXPECT_EQ(count(fromSpeaker(kProxyA, false), ps::PLoginMediaProxy2::kUri), 1U);
    EXPECT_EQ(count(fromSpeaker(kProxyB, false), ps::PLoginMediaProxy2::kUri), 0U);
  };
  tcpAsBefore();

  ps::PForceSingleVoice single;
  single.on = true;
  deliver(*speaker, ps::PForceSingleVoice::kUri, single);
  listen(1000);
  EXPECT_EQ(slaveUdpLogins(), 1U);
  before = slaveUdpTraffic();
  talk(100);
  listen(1000);
  // Only the slave's keep-alive is left on its UDP link.
  EXPECT_LT(slaveUdpTraffic() - before, doubled / 4);
  EXPECT_EQ(heard().played, 200U);
  tcpAsBefore();
}

TEST_F(MediaLinkScenario, AdjustMovesBothLinksToFasterProxiesAndReportsTheMove) {
  proxyIps = {kProxyA, kProxyB, kProxyC, kProxyD};
  startProxies({}, {kProxyA, kProxyB});
  // One way each: the master answers in 200 ms, the candidates in 30 and 80.
  const auto delay = [&](uint32_t proxy, uint32_t ms) {
    rig::MemoryNetwork::Path path;
    path.delayMs = ms;
    network.setPath(os::ipv4(127, 0, 0, 1), proxy, path);
    network.setPath(proxy, os::ipv4(127, 0, 0, 1), path);
  };
  delay(kProxyA, 100);
  delay(kProxyC, 15);
  delay(kProxyD, 40);
  startClients();
  listen(10'000);
  expectLinks(kProxyA, kProxyB, {kProxyC, kProxyD});

  ps::PAdjustMediaProxyInfo adjust;
  adjust.list = {listing(kProxyC), listing(kProxyD)};
  deliver(*speaker, ps::PAdjustMediaProxyInfo::kUri, adjust);
  listen(10'000);
  expectLinks(kProxyC, kProxyD, {kProxyA, kProxyB});
  const std::vector<std::string> sent = reports(*speaker, ps::PAdjustMediaProxyData::kUri);
  ASSERT_EQ(sent.size(), 1U);
  ps::PAdjustMediaProxyData data;
  ProtoHelper::unpack(sent.front(), data);
  EXPECT_EQ(data.ips, (std::vector<uint32_t>{kProxyA, kProxyB, kProxyC, kProxyD}));
  EXPECT_EQ(data.candidateIps, (std::vector<uint32_t>{kProxyC, kProxyD}));
  // Later runs of the timer find nothing to move.
  listen(20'000);
  EXPECT_EQ(reports(*speaker, ps::PAdjustMediaProxyData::kUri).size(), 1U);
  expectLinks(kProxyC, kProxyD, {kProxyA, kProxyB});
}

TEST_F(MediaLinkScenario, AClosedChannelAsksForNoMoreProxies) {
  // The server has stopped answering the speaker when its master dies: the speaker asks for proxies and waits.
  const auto asked = [this] {
    const std::vector<rig::HostNote> requests = speaker->host.requests();
    return std::count_if(requests.begin(), requests.end(),
                         [](const rig::HostNote& note) { return note.uri == ps::PGetMediaProxyInfo::kUri; });
  };
  start();
  front.forget(*speaker->channel);
  proxyAt(kProxyA).kill();
  listen(60'000);
  const auto before = asked();
  ASSERT_GT(before, 0);
  const ps::SessionEventClose close;
  speaker->channel->onSessionEvent(&close);
  listen(120'000);
  EXPECT_EQ(asked(), before);
}

}  // namespace
}  // namespace calltest
