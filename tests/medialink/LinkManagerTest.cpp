#include <set>
#include <thread>
#include <utility>

#include "LinkRig.h"
#include "medialink/AudioLinkQuery.h"
#include "tests/support/LogCapture.h"

namespace linktest {
namespace {

using Requests = std::vector<std::pair<LinkPolicyType, uint32_t>>;
using Uris = std::vector<uint32_t>;

using LinkManager = LinkRig;

// Master on kProxyA and slave on kProxyB, both logged in; the slave's UDP link in the mode the test asks for.
class LinkRouting : public LinkRig {
 protected:
  void open(bool slaveUdpIsMaster) {
    a = &addProxy(kProxyA);
    b = &addProxy(kProxyB);
    openMasterAndSlave(slaveUdpIsMaster, master, slave);
    baseA = {a->received().size()};
    baseB = {b->received().size()};
  }

  /// What each proxy got since the logins: the URI and whether over UDP.
  static std::vector<std::pair<uint32_t, bool>> since(const rig::MediaProxy& proxy, size_t base) {
    std::vector<std::pair<uint32_t, bool>> got;
    const auto all = proxy.received();
    for (size_t i = base; i < all.size(); ++i) got.emplace_back(all[i].uri, all[i].overUdp);
    return got;
  }

  void send(uint32_t uri) {
    manager->send(uri, FakeEmptyMessage{});
    clock.advance(1);
  }

  rig::MediaProxy *a = nullptr, *b = nullptr;
  AudioLinkComp *master = nullptr, *slave = nullptr;
  size_t baseA = 0, baseB = 0;
};

TEST_F(LinkRouting, VoiceGoesOverEveryMasterModeUdpLinkAndSignallingOverTheMastersTcp) {
  open(true);
  const uint32_t voice = protocol::sessionUri(179), text = protocol::sessionUri(36);
  const uint32_t subChannel = protocol::sessionUri(13302), parity = protocol::sessionUri(2314);
  for (const uint32_t uri : {voice, text, subChannel, parity, protocol::sessionUri(4242)}) send(uri);
  using Got = std::vector<std::pair<uint32_t, bool>>;
  EXPECT_EQ(since(*a, baseA), (Got{{voice, true}, {text, false}, {subChannel, false}, {parity, true}}));
  EXPECT_EQ(since(*b, baseB), (Got{{voice, true}, {subChannel, false}}));
}

TEST_F(LinkRouting, EachUriTakesItsRouteUnderDoubleVoice) {
  // Both comps carry voice over UDP, so what rides on voice reaches both proxies that way; the rest goes to the
  // master alone, but for the sub-channel notice.
  enum class Route { kVoiceUdp, kMasterTcp, kMasterUdp, kBothTcp, kDropped };
  struct Case {
    uint32_t number;
    Route route;
  };
  const Case cases[] = {
      {38, Route::kVoiceUdp},     {66, Route::kVoiceUdp},     {73, Route::kVoiceUdp},    {88, Route::kVoiceUdp},
      {106, Route::kVoiceUdp},    {179, Route::kVoiceUdp},    {279, Route::kVoiceUdp},   {159, Route::kVoiceUdp},
      {161, Route::kVoiceUdp},    {36, Route::kMasterTcp},    {39, Route::kMasterTcp},   {317, Route::kMasterTcp},
      {910, Route::kMasterTcp},   {1200, Route::kMasterTcp},  {1205, Route::kMasterTcp}, {12133, Route::kMasterTcp},
      {14003, Route::kMasterTcp}, {14004, Route::kMasterTcp}, {2314, Route::kMasterUdp}, {13302, Route::kBothTcp},
      {4242, Route::kDropped},
  };
  open(true);
  using Got = std::vector<std::pair<uint32_t, bool>>;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "URI number " << c.number);
    const uint32_t uri = protocol::sessionUri(c.number);
    baseA = a->received().size();
    baseB = b->received().size();
    send(uri);
    Got toMaster, toSlave;
    switch (c.route) {
      case Route::kVoiceUdp:
        toMaster = toSlave = {{uri, true}};
        break;
      case Route::kMasterTcp:
        toMaster = {{uri, false}};
        break;
      case Route::kMasterUdp:
        toMaster = {{uri, true}};
        break;
      case Route::kBothTcp:
        toMaster = toSlave = {{uri, false}};
        break;
      case Route::kDropped:
        break;
    }
    EXPECT_EQ(since(*a, baseA), toMaster);
    EXPECT_EQ(since(*b, baseB), toSlave);
  }
}

TEST_F(LinkRouting, ResendsTakeTheSlavesUdpOnlyWhenTheChannelAsksForDoubleResends) {
  open(false);
  const uint32_t resend = protocol::sessionUri(73), voice = protocol::sessionUri(179);
  send(resend);
  send(voice);
  siteLog.doubleResend = true;
  send(resend);
  send(voice);
  using Got = std::vector<std::pair<uint32_t, bool>>;
  EXPECT_EQ(since(*a, baseA), (Got{{resend, true}, {voice, true}, {resend, true}, {voice, true}}));
  EXPECT_EQ(since(*b, baseB), (Got{{resend, true}}));
}

TEST_F(LinkRouting, EveryChangeThatAProxyAnswerRestsOnMovesTheLinkGeneration) {
  open(true);
  AudioLinkQuery query(*manager);
  uint32_t seen = manager->getLinkGeneration();
  const auto moved = [&] {
    const uint32_t before = std::exchange(seen, manager->getLinkGeneration());
    return before != seen;
  };
  query.getProxyByUdpConnId(master->udp().getConnId());
  EXPECT_FALSE(moved());  // asking changes nothing
  master->tcp().switchRole(false);
  EXPECT_TRUE(moved());
  EXPECT_FALSE(query.getProxyByUdpConnId(master->udp().getConnId()).tcpMaster);
  const uint32_t before = slave->udp().getConnId();
  slave->udp().setAddress(kProxyB, {kUdpPort});
  ASSERT_TRUE(slave->udp().connectNext());
  EXPECT_TRUE(moved());
  EXPECT_EQ(query.getProxyByUdpConnId(before).ip, 0U);  // that connection is no one's now
  ASSERT_TRUE(manager->removeRole(slave, 1));
  EXPECT_TRUE(moved());
  ASSERT_TRUE(manager->updateRole(slave, 1));
  EXPECT_TRUE(moved());
  ASSERT_TRUE(manager->removeComp(slave));
  EXPECT_TRUE(moved());
  manager->closeAllLinks();
  EXPECT_TRUE(moved());
}

TEST_F(LinkRouting, QueriesCountTheUdpLinksThatCarryVoiceAndPreferTheirRoundTrips) {
  constexpr uint32_t kNone = 0xFFFFFFFF;
  AudioLinkQuery query(*manager);
  EXPECT_FALSE(query.hasUdpConnected());
  EXPECT_EQ(query.getAvgRtt(), 0u);
  EXPECT_EQ(query.getLastRtt(), kNone);
  EXPECT_EQ(query.getCompIp(0), kNone);
  EXPECT_EQ(query.getCompIpInfo(1), nullptr);
  EXPECT_FALSE(query.isDoubleMedia());
  EXPECT_FALSE(query.isSingleMedia());

  open(true);
  const auto fill = [](AudioLinkBase& link, uint32_t ms) {
    for (int i = 0; i < 6; ++i) link.addRtt(ms);
  };
  fill(master->udp(), 40);
  fill(slave->udp(), 25);
  fill(master->tcp(), 70);
  EXPECT_TRUE(query.isDoubleMedia());
  EXPECT_EQ(query.getAvgRtt(), 25u);
  EXPECT_EQ(query.getLastRtt(), 25u);
  EXPECT_EQ(query.getCompIp(0), kProxyA);
  EXPECT_EQ(query.getCompIpInfo(1), slave->getIpInfo());
  std::vector<uint32_t> tcpIps;
  query.getTcpConnectedIps(tcpIps);
  EXPECT_EQ(tcpIps, (std::vector<uint32_t>{kProxyA, kProxyB}));
  EXPECT_EQ(query.getProxyByUdpConnId(slave->udp().getConnId()).ip, kProxyB);
  EXPECT_FALSE(query.getProxyByUdpConnId(slave->udp().getConnId()).tcpMaster);
  EXPECT_TRUE(query.getProxyByUdpConnId(master->udp().getConnId()).tcpMaster);

  // Single voice: the slave's UDP link only checks, and its round trip no longer counts.
  slave->udp().switchRole(false);
  clock.advance(10);
  ASSERT_TRUE(slave->isLoggedIn(Transport::kUdp));
  EXPECT_TRUE(query.isSingleMedia());
  EXPECT_EQ(query.getAvgRtt(), 40u);
  // A UDP link up in slave mode alone: no round trip, not even the TCP one.
  master->udp().close();
  EXPECT_FALSE(query.isSingleMedia());
  EXPECT_EQ(query.getAvgRtt(), kNone);
  EXPECT_EQ(query.getLastRtt(), kNone);
  // No UDP at all: the master's TCP link.
  slave->udp().close();
  EXPECT_FALSE(query.hasUdpConnected());
  EXPECT_EQ(query.getAvgRtt(), 70u);
}

TEST_F(LinkManager, WithoutUdpVoiceTakesTheMastersTcpAndPeerPingsAreNotSent) {
  rig::MediaProxy& proxy = addProxy(kProxyA);
  proxy.faults().dropUdp = true;
  AudioLinkComp& comp = openComp(entry(kProxyA), AudioLinkRole::kMaster);
  ASSERT_TRUE(comp.loginTcp());
  clock.advance(10);
  const size_t base = proxy.receivedUris(false).size();
  manager->send(protocol::sessionUri(159), FakeEmptyMessage{});
  manager->send(protocol::sessionUri(179), FakeEmptyMessage{});
  clock.advance(1);
  const Uris tcp = proxy.receivedUris(false);
  EXPECT_EQ(Uris(tcp.begin() + static_cast<std::ptrdiff_t>(base), tcp.end()), Uris{protocol::sessionUri(179)});
}

TEST_F(LinkManager, ACompHoldsOneSlotAtMost) {
  AudioLinkComp& comp = openComp(entry(kProxyA), AudioLinkRole::kMaster);
  ASSERT_EQ(manager->getRoleComp(0), &comp);
  manager->updateRole(&comp, 1);
  EXPECT_EQ(manager->getRoleComp(0), nullptr);
  EXPECT_EQ(manager->getRoleComp(1), &comp);
  EXPECT_EQ(comp.getRole(), AudioLinkRole::kSlave);
  // Another comp may not clear a slot it does not hold.
  AudioLinkComp& other = openComp(entry(kProxyB), AudioLinkRole::kUnknown);
  EXPECT_FALSE(manager->removeRole(&other, 1));
  EXPECT_EQ(manager->getRoleComp(1), &comp);
}

// What the statistics keep of a link they drop only when they hear of its end, and a link id never comes back: a
// comp that leaves the table without a word would be kept for the channel's whole life.
TEST_F(LinkManager, EveryCompThatLeavesTheTableIsHeardToClose) {
  LinkEventLog events;
  events.subscribe(site->signals);
  addProxy(kProxyA);
  rig::MediaProxy& b = addProxy(kProxyB);
  AudioLinkComp *master = nullptr, *slave = nullptr;
  openMasterAndSlave(true, master, slave);
  const uint32_t masterId = master->getLinkId(), slaveId = slave->getLinkId();

  // The channel drops one link of its own accord, as a policy does; the other one's proxy goes away.
  manager->closeLink(master);
  b.kill();
  clock.advance(10);
  ASSERT_EQ(manager->findComp(slaveId), nullptr);
  EXPECT_TRUE(events.heardClosed(masterId));
  EXPECT_TRUE(events.heardClosed(slaveId));
}

FakeEmptyMessage internal;

PacketPtr request(IProtoPacketPool& pool, uint32_t uri) { return makePacket(pool, uri, internal); }

TEST_F(LinkManager, RequestsWaitForTheCurrentPolicyAndTenMinutesOfWaitingGiveTheQueueUp) {
  policyLog.stayCurrent = {LinkPolicyType::kBigChannel};
  manager->handleRequest(request(hostPool, ps::KSetBigChannelParamURI).get());
  manager->handleRequest(request(hostPool, ps::KAdjustNextStepURI).get());
  clock.settle();
  EXPECT_EQ(manager->getCurPolicyType(), LinkPolicyType::kBigChannel);
  EXPECT_EQ(manager->getPendingCount(), 1u);

  // Exactly ten minutes after the queue filled, a request still waits.
  clock.advance(AudioLinkManager::kMaxBusyMs);
  manager->handleRequest(request(hostPool, ps::KLossRateCheckURI).get());
  clock.settle();
  EXPECT_EQ(manager->getPendingCount(), 2u);
  EXPECT_EQ(policyLog.requests.size(), 1u);

  // One more millisecond and the queue goes; the new request runs at once.
  clock.advance(1);
  manager->handleRequest(request(hostPool, ps::KLossRateCheckURI).get());
  clock.settle();
  EXPECT_EQ(manager->getPendingCount(), 0u);
  // The single/double switch ran, and once it was done the master/slave policy was asked to look again.
  EXPECT_EQ(policyLog.requests, (Requests{{LinkPolicyType::kBigChannel, ps::KSetBigChannelParamURI},
                                          {LinkPolicyType::kSingleDouble, ps::KLossRateCheckURI},
                                          {LinkPolicyType::kMasterSlave, ps::KMasterSlaveRecheckURI}}));
  EXPECT_EQ(manager->getCurPolicyType(), LinkPolicyType::kNone);
  EXPECT_FALSE(policyLog.offTaskThread);
}

// Requests that waited ten minutes for a policy to end are still there when it does: the re-check it leaves goes
// behind them, as at any other time, and the master/slave policy stays current over the operation it starts.
class LongWait : public LinkRig {
 protected:
  LongWait() { policyLog.realMasterSlave = true; }
};

TEST_F(LongWait, APolicyThatEndsAfterTenMinutesLeavesItsQueueToRun) {
  rig::MediaProxy& proxy = addProxy(kProxyA);
  policyLog.stayCurrent = {LinkPolicyType::kAdjust};
  manager->handleRequest(request(hostPool, ps::KAdjustNextStepURI).get());
  ps::POnGetMediaProxyInfo list;
  ps::IpInfo& info = list.list.emplace_back();
  info.ip = kProxyA;
  info.tcpPorts = {kTcpPort};
  info.udpPorts = {kUdpPort};
  manager->handleRequest(makePacket(hostPool, ps::POnGetMediaProxyInfo::kUri, list).get());
  clock.settle();
  ASSERT_EQ(manager->getPendingCount(), 1u);

  clock.advance(AudioLinkManager::kMaxBusyMs + 1);
  {
    const TaskGate::Pass pass = gate.enter();  // as the adjust policy's operation ends on the task thread
    auto* result = new AudioLinkOperationResult;
    result->policyType = static_cast<uint32_t>(LinkPolicyType::kAdjust);
    manager->execute(result->policyType, result);
  }
  EXPECT_EQ(manager->getCurPolicyType(), LinkPolicyType::kMasterSlave);
  clock.advance(100);
  // The list ran: its proxy became master, and once that was done the policy asked for a proxy for the slave.
  EXPECT_EQ(manager->getMasterIp(), kProxyA);
  EXPECT_EQ(std::ranges::count(proxy.receivedUris(false), ps::PLoginMediaProxy2::kUri), 1);
  EXPECT_EQ(siteLog.sentUris(), Uris{ps::PGetMediaProxyInfo::kUri});
  EXPECT_EQ(manager->getCurPolicyType(), LinkPolicyType::kNone);
}

TEST_F(LinkManager, QueuedRequestsRunInArrivalOrderOnceThePolicyIsDone) {
  policyLog.stayCurrent = {LinkPolicyType::kMasterSlave};
  manager->handleRequest(request(hostPool, ps::KMediaProxyRejectURI).get());
  manager->handleRequest(request(hostPool, ps::KAdjustNextStepURI).get());
  manager->handleRequest(request(hostPool, ps::KLossRateCheckURI).get());
  clock.settle();
  ASSERT_EQ(manager->getPendingCount(), 2u);
  policyLog.stayCurrent.clear();
  // The current policy's operation ends.
  auto* result = new AudioLinkOperationResult;
  result->policyType = static_cast<uint32_t>(LinkPolicyType::kMasterSlave);
  manager->execute(result->policyType, result);
  // Each policy but the master/slave one asks for a re-check when it ends, behind whatever waits already.
  EXPECT_EQ(policyLog.requests, (Requests{{LinkPolicyType::kMasterSlave, ps::KMediaProxyRejectURI},
                                          {LinkPolicyType::kAdjust, ps::KAdjustNextStepURI},
                                          {LinkPolicyType::kSingleDouble, ps::KLossRateCheckURI},
                                          {LinkPolicyType::kMasterSlave, ps::KMasterSlaveRecheckURI},
                                          {LinkPolicyType::kMasterSlave, ps::KMasterSlaveRecheckURI}}));
  EXPECT_EQ(manager->getPendingCount(), 0u);
}

TEST_F(LinkManager, RequestThatDoesNotUnpackIsDroppedAndTheNextRuns) {
  policyLog.throwUnpack = true;
  manager->handleRequest(request(hostPool, ps::KAdjustNextStepURI).get());
  clock.settle();
  EXPECT_EQ(manager->getCurPolicyType(), LinkPolicyType::kNone);
  policyLog.throwUnpack = false;
  manager->handleRequest(request(hostPool, ps::KLossRateCheckURI).get());
  clock.settle();
  EXPECT_EQ(policyLog.requests.back(), (std::pair{LinkPolicyType::kMasterSlave, ps::KMasterSlaveRecheckURI}));
}

TEST_F(LinkManager, CloseDropsWhatWasPostedOrPendingBeforeIt) {
  policyLog.stayCurrent = {LinkPolicyType::kBigChannel};
  manager->handleRequest(request(hostPool, ps::KSetBigChannelParamURI).get());
  clock.settle();
  manager->handleRequest(request(hostPool, ps::KAdjustNextStepURI).get());
  // Posted from another thread, as a proxy list over a link would be.
  std::thread([this] {
    ps::POnGetMediaProxyInfo list;
    manager->handleRequest(makePacket(hostPool, ps::POnGetMediaProxyInfo::kUri, list).get());
  }).join();
  rig::MediaProxy& proxy = addProxy(kProxyA);
  AudioLinkComp& comp = openComp(entry(kProxyA), AudioLinkRole::kMaster);
  ASSERT_TRUE(comp.loginTcp());
  clock.advance(10);
  const size_t asked = policyLog.requests.size();

  {
    const TaskGate::Pass pass = gate.enter();
    manager->closeAllLinks();
  }
  clock.advance(600'000);
  EXPECT_EQ(manager->getCurPolicyType(), LinkPolicyType::kNone);
  EXPECT_EQ(manager->getPendingCount(), 0u);
  EXPECT_EQ(manager->getRoleComp(0), nullptr);
  // Nothing ran after the close: no posted list, no pending request, no re-check of a closed channel.
  EXPECT_EQ(policyLog.requests.size(), asked);
  EXPECT_EQ(proxy.receivedUris(false).back(), ps::PLeaveMediaProxy::kUri);
}

// A slave whose UDP link is down takes a new UDP mode at once: nothing is waited for, and since the slave still
// holds its slot, the operation did what it was for.
TEST_F(LinkManager, SwitchOfASlaveWhoseUdpIsDownEndsAtOnceAndCountsAsDone) {
  addProxy(kProxyA).faults().dropUdp = true;
  AudioLinkComp& slave = openComp(entry(kProxyA), AudioLinkRole::kSlave);
  ASSERT_TRUE(slave.loginTcp());
  clock.advance(10);
  ASSERT_TRUE(slave.isLoggedIn(Transport::kTcp));
  ASSERT_FALSE(slave.isLoggedIn(Transport::kUdp));
  policyLog.stayCurrent = {LinkPolicyType::kSingleDouble};
  manager->handleRequest(request(hostPool, ps::KLossRateCheckURI).get());
  clock.settle();
  manager->roleFlags().setBit(AudioLinkRole::kSlave, Transport::kUdp, false);

  manager->runner().start(manager->runner().newSwitchSlaveToSlaveOp(slave, LinkPolicyType::kSingleDouble));
  ASSERT_EQ(policyLog.results.size(), 1u);
  EXPECT_FALSE(policyLog.results[0].failed);
  EXPECT_TRUE(slave.isInMode(Transport::kUdp, false));
  EXPECT_TRUE(slave.isInMode(Transport::kTcp, true));
  EXPECT_EQ(manager->getRoleComp(1), &slave);
}

// An operation's close step gives a failed proxy up, and the host closes the channel from inside the report of it:
// the operation, still on the stack, stays until the task is over, and takes no further step.
TEST_F(LinkManager, AHostThatClosesTheChannelWhenToldOfAFailedProxyEndsTheOperationThere) {
  constexpr uint32_t kProxyC = os::ipv4(10, 1, 0, 3);
  test::LogCapture log;
  addProxy(kProxyA);
  addProxy(kProxyB);
  addProxy(kProxyC);
  AudioLinkComp *master = nullptr, *slave = nullptr;
  openMasterAndSlave(true, master, slave);
  // The slave's proxy has failed twice, and one proxy was given up before: closing the slave makes the report.
  slave->getIpInfo()->incRetryTimes();
  slave->getIpInfo()->incRetryTimes();
  manager->onConnectMpFailed(os::ipv4(10, 9, 0, 1));
  policyLog.stayCurrent = {LinkPolicyType::kAdjust};
  manager->handleRequest(request(hostPool, ps::KAdjustNextStepURI).get());
  clock.settle();
  size_t closes = 0;
  siteLog.onReport = [&](uint32_t uri) {
    if (uri != ps::PReportConnectMpFail::kUri) return;
    ++closes;
    const TaskGate::Pass pass = gate.enter();
    manager->closeAllLinks();
  };

  // A new slave on kProxyC takes the slot, and the old one is closed.
  {
    const TaskGate::Pass pass = gate.enter();
    manager->runner().start(manager->runner().newOpenSlaveOp(entry(kProxyC), LinkPolicyType::kAdjust));
  }
  clock.advance(10);
  ASSERT_EQ(closes, 1u);
  EXPECT_EQ(manager->getRoleComp(0), nullptr);
  EXPECT_EQ(manager->getRoleComp(1), nullptr);
  EXPECT_TRUE(policyLog.results.empty());
  EXPECT_EQ(log.count("policy mismatch"), 0u);
}

TEST_F(LinkManager, ProxiesGivenUpAreReportedAtTheEvenCountsThenAtEveryTenth) {
  std::vector<uint32_t> reportedAt;
  for (uint32_t given = 1; given <= 21; ++given) {
    manager->onConnectMpFailed(os::ipv4(10, 9, 0, static_cast<uint8_t>(given % 3)));
    if (siteLog.reportCount(ps::PReportConnectMpFail::kUri) > reportedAt.size()) reportedAt.push_back(given);
  }
  EXPECT_EQ(reportedAt, (std::vector<uint32_t>{2, 4, 6, 8, 10, 20}));
  const auto report = siteLog.lastReport<ps::PReportConnectMpFail>();
  EXPECT_EQ(report.failCount, 20u);
  EXPECT_EQ(report.ips, (std::set<uint32_t>{os::ipv4(10, 9, 0, 0), os::ipv4(10, 9, 0, 1), os::ipv4(10, 9, 0, 2)}));
  EXPECT_EQ(report.listsReceived, 1u);  // the list of the set-up
  EXPECT_EQ(report.version, "7.1.0");
}

}  // namespace
}  // namespace linktest

namespace linktest {
namespace {

class FirstList : public LinkRig {
 protected:
  void SetUp() override {}  // no list comes
};

TEST_F(FirstList, WithoutAListInFiveSecondsOneReCheckIsAsked) {
  clock.advance(4'999);
  EXPECT_TRUE(policyLog.requests.empty());
  clock.advance(1);
  EXPECT_EQ(
      policyLog.requests,
      (std::vector<std::pair<LinkPolicyType, uint32_t>>{{LinkPolicyType::kMasterSlave, ps::KMasterSlaveRecheckURI}}));
  clock.advance(60'000);
  EXPECT_EQ(policyLog.requests.size(), 1u);
}

}  // namespace
}  // namespace linktest
