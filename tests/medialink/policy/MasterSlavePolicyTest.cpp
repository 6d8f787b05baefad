#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "medialink/AudioLinkComp.h"
#include "medialink/ProtoIPMgrEx.h"
#include "medialink/policy/AudioLinkPolicyUnitMasterSlave.h"
#include "platform/tamrin/IProtoPacket.h"
#include "protocol/ProxyList.h"
#include "tests/medialink/LinkRig.h"
#include "tests/support/LogCapture.h"

namespace {

namespace ps = protocol::session;
using linktest::PolicyRig;
using Uris = std::vector<uint32_t>;

constexpr uint32_t kProxy = os::ipv4(10, 7, 0, 1), kOther = os::ipv4(10, 7, 0, 2);

class MasterSlavePolicyTest : public PolicyRig {
 protected:
  MasterSlavePolicyTest() : policy(*manager, policySite) {}

  bool run(uint32_t uri, const tav::Marshallable& body) {
    PacketPtr request = makePacket(hostPool, uri, body);
    next.reset();
    return policy.execute(next, *request);
  }
  bool reject(uint32_t ip) {
    FakeEmptyMessage body;
    body.value = ip;
    return run(ps::KMediaProxyRejectURI, body);
  }
  bool withdraw(uint32_t ip) {
    ps::PSessionProxyUpdate3 update;
    update.flag2 = true;
    update.first.ip = ip;
    update.first.portsA = {4001};
    update.first.portsB = {5001};
    return run(ps::PSessionProxyUpdate3::kUri, update);
  }
  size_t entriesOf(uint32_t ip) {
    size_t count = 0;
    for (uint32_t i = 0; ProtoIPInfoEx* e = manager->proxyList().getAt(i); ++i) count += e->getIP() == ip ? 1 : 0;
    return count;
  }

  test::LogCapture log;
  AudioLinkPolicyUnitMasterSlave policy;
  std::unique_ptr<AudioLinkCompOperation> next;
};

// A proxy that the server withdraws or that refuses us loses its link and leaves the list. When closing the link
// gives the entry up already (it had failed twice), the next entry of that address goes in its place.
TEST_F(MasterSlavePolicyTest, DroppedProxyLosesItsLinkAndTheNextEntryOfItsAddress) {
  for (const bool byServer : {false, true}) {
    SCOPED_TRACE(byServer ? "withdrawn by the server" : "refused by the proxy");
    ProtoIPInfoEx* failing = manager->proxyList().addOrFind(kProxy, {4001}, {5001});
    manager->proxyList().addOrFind(kProxy, {4002}, {5002});
    failing->incRetryTimes();
    failing->incRetryTimes();
    AudioLinkComp& comp = openComp(failing, AudioLinkRole::kMaster);
    const uint32_t id = comp.getLinkId();

    EXPECT_FALSE(byServer ? withdraw(kProxy) : reject(kProxy));  // nothing left to open, a list is asked for
    EXPECT_EQ(manager->findComp(id), nullptr);
    EXPECT_EQ(entriesOf(kProxy), 0u);
    EXPECT_EQ(log.count("Removed media link: "), 1u);
    log.clear();
  }
}

TEST_F(MasterSlavePolicyTest, DroppedProxyWithoutALinkLeavesTheListAtOnce) {
  manager->proxyList().addOrFind(kProxy, {4001}, {5001});
  openComp(entry(kOther), AudioLinkRole::kMaster);
  EXPECT_FALSE(reject(kProxy));
  EXPECT_EQ(entriesOf(kProxy), 0u);
  EXPECT_EQ(entriesOf(kOther), 1u);
  EXPECT_FALSE(reject(kProxy));  // an address that is not listed changes nothing
  EXPECT_EQ(entriesOf(kOther), 1u);
}

// A reconnect that leaves no proxy asks the server for new ones, and asks again at each refetch while none comes; the
// server's next list, even an empty one, ends that, and an empty list then tells the host that none is left.
TEST_F(MasterSlavePolicyTest, ReconnectThatLeavesNoProxyAsksUntilTheServerAnswers) {
  openComp(entry(kProxy), AudioLinkRole::kMaster);
  openComp(entry(kOther), AudioLinkRole::kSlave);
  EXPECT_FALSE(run(ps::PReconnectSess::kUri, ps::PReconnectSess{}));
  EXPECT_EQ(manager->getProxyCount(), 0u);
  EXPECT_EQ(siteLog.sentUris(), Uris{ps::PGetMediaProxyInfo::kUri});
  clock.advance(AudioLinkPolicyUnitMasterSlave::kRefetchWaitMs);
  EXPECT_EQ(siteLog.sentUris().size(), 2u);

  EXPECT_FALSE(run(ps::POnGetMediaProxyInfo::kUri, ps::POnGetMediaProxyInfo{}));
  clock.advance(AudioLinkPolicyUnitMasterSlave::kRefetchWaitMs * 2);
  EXPECT_EQ(siteLog.sentUris().size(), 2u);
  const std::vector<ps::MediaLinkNews> news = siteLog.news();
  EXPECT_EQ(std::count(news.begin(), news.end(), ps::MediaLinkNews::kProxyListRequested), 2);
  EXPECT_NE(std::find(news.begin(), news.end(), ps::MediaLinkNews::kNoProxyLeft), news.end());
}

// The next entry and the master are told on one line, the slave on its own.
TEST_F(MasterSlavePolicyTest, NextOperationLogsTheNextEntryWithTheMaster) {
  openComp(entry(kProxy), AudioLinkRole::kMaster);
  EXPECT_FALSE(run(ps::KMasterSlaveRecheckURI, FakeEmptyMessage{}));  // no entry left for a slave
  EXPECT_EQ(next, nullptr);
  const std::vector<std::string> lines = log.with("Getting next operation. Next IP is ");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines.front().find(". Current master 's IP is "), std::string::npos);
  EXPECT_NE(lines.front().find("10.7.0.1"), std::string::npos);
  EXPECT_EQ(log.with("Slave link is NULL").size(), 1u);
  EXPECT_EQ(log.with("Slave link is NULL").front().find("Getting next operation"), std::string::npos);
  EXPECT_EQ(log.count("No available media proxy IP for slave. Requesting new media proxy"), 1u);
}

}  // namespace
