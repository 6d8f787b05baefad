#include "LinkRig.h"

namespace linktest {
namespace {

using Events = std::vector<std::pair<Transport, LinkState>>;
using Requests = std::vector<std::pair<LinkPolicyType, uint32_t>>;

using LinkFailure = LinkRig;

TEST_F(LinkFailure, RejectingProxyIsDroppedFromTheListAndAskedAboutOnce) {
  rig::MediaProxy& proxy = addProxy(kProxyA);
  proxy.faults().rejectLogins = true;
  AudioLinkComp& comp = openComp(entry(kProxyA), AudioLinkRole::kMaster);
  ASSERT_TRUE(comp.loginTcp());
  clock.advance(10);

  // The refusal asks the master/slave policy to move on, and the close that follows asks it to look again.
  EXPECT_EQ(policyLog.requests, (Requests{{LinkPolicyType::kMasterSlave, ps::KMediaProxyRejectURI},
                                          {LinkPolicyType::kMasterSlave, ps::KMasterSlaveRecheckURI}}));
  EXPECT_FALSE(policyLog.offTaskThread);
  EXPECT_EQ(manager->getRoleComp(0), nullptr);
  EXPECT_EQ(listed(kProxyA), nullptr);
  EXPECT_TRUE(siteLog.news().empty() || siteLog.news().front() != ps::MediaLinkNews::kTcpLoggedIn);
  std::vector<uint32_t> failed;
  manager->getFailedIps(failed);
  EXPECT_EQ(failed, std::vector<uint32_t>{kProxyA});
  // A refused link does not dial again.
  clock.advance(60'000);
  EXPECT_EQ(proxy.acceptedCount(), 1u);
}

// A proxy that accepts and then never answers, or closes as soon as it hears the login, must count as failing: a
// stalled login uses up the link's ports, a close ends the link, and neither gives back the port or the retries that
// only a login earns. So the second such close gives the proxy up rather than dialling it for ever.
class ProxyThatAcceptsAndFails : public LinkRig, public ::testing::WithParamInterface<bool> {};

TEST_P(ProxyThatAcceptsAndFails, CountsAsAFailureAndIsGivenUpAtTheSecond) {
  const bool stall = GetParam();
  rig::MediaProxy& first = addProxy(kProxyA, kTcpPort, kUdpPort);
  rig::MediaProxy& second = addProxy(kProxyA, kTcpPort + 1, kUdpPort + 1);
  for (rig::MediaProxy* proxy : {&first, &second}) {
    (stall ? proxy->faults().stallLogins : proxy->faults().closeOnLogin) = true;
  }
  AudioLinkComp& comp = openComp(entry(kProxyA, {kTcpPort, kTcpPort + 1}), AudioLinkRole::kMaster);
  const uint32_t id = comp.getLinkId();
  ASSERT_TRUE(comp.loginTcp());
  clock.advance(60'000);

  // The list is dialled from its end: a stalled login moves on to the other port, a close ends the link.
  EXPECT_EQ(first.acceptedCount(), stall ? 1u : 0u);
  EXPECT_EQ(second.acceptedCount(), 1u);
  EXPECT_EQ(manager->findComp(id), nullptr);
  EXPECT_EQ(manager->getRoleComp(0), nullptr);
  EXPECT_EQ(policyLog.requests, (Requests{{LinkPolicyType::kMasterSlave, ps::KMasterSlaveRecheckURI}}));
  ProtoIPInfoEx* kept = listed(kProxyA);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->getRetryTimes(), 1u);

  AudioLinkComp& again = openComp(kept, AudioLinkRole::kMaster);
  ASSERT_TRUE(again.loginTcp());
  clock.advance(60'000);
  EXPECT_EQ(listed(kProxyA), nullptr);
  std::vector<uint32_t> failed;
  manager->getFailedIps(failed);
  EXPECT_EQ(failed, std::vector<uint32_t>{kProxyA});
  clock.advance(60'000);
  EXPECT_EQ(first.acceptedCount() + second.acceptedCount(), stall ? 4u : 2u);
}

INSTANTIATE_TEST_SUITE_P(StallOrClose, ProxyThatAcceptsAndFails, ::testing::Bool());

// A TCP login gives the link back the port it dialled and clears the entry's retries, and a connection that breaks
// later keeps them. One that the no-data watchdog ends was no good login and keeps neither. A proxy whose packets
// keep their header and lose half their body still logs a slave's TCP link in, since a check is answered by its
// header alone, and then sends nothing that reads: so it uses up its ports and retries like one that fails to log in.
class TcpLoginGivesBack : public LinkRig {
 protected:
  /// A slave comp to the proxy at kProxyA, whose entry failed once before, logged in over TCP. Its events are
  /// watched, so that it outlives its links' close.
  AudioLinkComp& logIn() {
    ProtoIPInfoEx* proxyEntry = entry(kProxyA);
    proxyEntry->incRetryTimes();
    AudioLinkComp& comp = openComp(proxyEntry, AudioLinkRole::kSlave);
    watch(comp);
    EXPECT_TRUE(comp.loginTcp());
    clock.advance(10);
    EXPECT_TRUE(comp.isLoggedIn(Transport::kTcp));
    EXPECT_EQ(comp.tcp().getPorts(), std::vector<uint16_t>{kTcpPort});
    EXPECT_EQ(proxyEntry->getRetryTimes(), 0u);
    return comp;
  }
};

TEST_F(TcpLoginGivesBack, PortAndRetriesThatAHealthyProxyKeepsWhenItDiesRightAfter) {
  rig::MediaProxy& proxy = addProxy(kProxyA);
  AudioLinkComp& comp = logIn();
  proxy.kill();
  clock.advance(10);
  EXPECT_FALSE(comp.isLoggedIn(Transport::kTcp));
  EXPECT_EQ(comp.tcp().getPorts(), std::vector<uint16_t>{kTcpPort});
  EXPECT_EQ(comp.getIpInfo()->getRetryTimes(), 1u);
}

TEST_F(TcpLoginGivesBack, NothingToAProxyWhosePacketsAreCutShort) {
  addProxy(kProxyA).faults().cutPackets = true;
  AudioLinkComp& comp = logIn();
  // The first check finds the login's own answer a period old; the second ends the link.
  clock.advance(2 * AudioLinkTcp::kNoDataMs);
  EXPECT_FALSE(comp.isLoggedIn(Transport::kTcp));
  EXPECT_TRUE(comp.tcp().getPorts().empty());
  // The retry from before counts again, with the close's: enough to give the proxy up.
  EXPECT_EQ(comp.getIpInfo()->getRetryTimes(), 2u);
}

TEST_F(LinkFailure, EntryWithoutPortsStillEndsItsLogin) {
  AudioLinkComp& comp = openComp(entry(kProxyA, {}, {}), AudioLinkRole::kMaster);
  watch(comp);
  EXPECT_FALSE(comp.loginTcp());
  clock.settle();
  EXPECT_EQ(unitEvents(), (Events{{Transport::kTcp, LinkState::kClosed}}));
  EXPECT_EQ(comp.getIpInfo()->getRetryTimes(), 1u);
}

TEST_F(LinkFailure, DeadMasterIsClosedAndTheHostAndPolicyHearOfIt) {
  rig::MediaProxy& proxy = addProxy(kProxyA);
  AudioLinkComp& comp = openComp(entry(kProxyA), AudioLinkRole::kMaster);
  const uint32_t id = comp.getLinkId();
  ASSERT_TRUE(comp.loginTcp());
  clock.advance(10);
  ASSERT_TRUE(comp.isLoggedIn(Transport::kUdp));

  proxy.kill();
  clock.advance(10);
  EXPECT_EQ(manager->findComp(id), nullptr);
  EXPECT_EQ(manager->getRoleComp(0), nullptr);
  EXPECT_EQ(policyLog.requests, (Requests{{LinkPolicyType::kMasterSlave, ps::KMasterSlaveRecheckURI}}));
  // One failure is not enough to give the proxy up.
  ProtoIPInfo* kept = listed(kProxyA);
  ASSERT_NE(kept, nullptr);
  EXPECT_EQ(kept->getRetryTimes(), 1u);
}

}  // namespace
}  // namespace linktest
