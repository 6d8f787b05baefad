#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "medialink/AudioLinkOperationRunner.h"
#include "medialink/policy/AudioLinkPolicyUnitBigChannel.h"
#include "medialink/policy/AudioLinkPolicyUnitBigChannelPingRequest.h"
#include "platform/tamrin/IProtoPacket.h"
#include "protocol/ProxyList.h"
#include "tests/medialink/LinkRig.h"

namespace {

namespace ps = protocol::session;
using linktest::PolicyRig;

// One made-up test address per ISP group, and proxies in those groups.
constexpr uint32_t kTestFast = os::ipv4(10, 7, 0, 1), kTestSlow = os::ipv4(10, 7, 0, 2);
constexpr uint32_t kTestSilent = os::ipv4(10, 7, 0, 3), kTestInstant = os::ipv4(10, 7, 0, 4);
constexpr uint32_t kFastGroup = 11, kSlowGroup = 22, kSilentGroup = 33, kInstantGroup = 44;

/// Echoes an ISP test's stamp as its answer.
std::string ispAnswer(std::string_view bytes) {
  ps::PIspTest test;
  ProtoHelper::unpack(bytes.substr(linktest::SiteLog::kHeaderBytes), test);
  ps::PIspTestRes res;
  res.stamp = test.stamp;
  res.value = 9;
  return ProtoHelper::ProtoToString(ps::PIspTest::kUri, res);
}

class BigChannelPingTest : public PolicyRig {
 protected:
  BigChannelPingTest() {
    for (const uint32_t ip : {kTestFast, kTestSlow, kTestInstant}) respond({ip, ps::PIspTest::kPort}, ispAnswer);
    respond({kTestSilent, ps::PIspTest::kPort}, [](std::string_view) { return std::string(); });
    network.setPath(kTestFast, kLocalIp, {.delayMs = 40});
    network.setPath(kTestSlow, kLocalIp, {.delayMs = 300});
  }

  std::vector<LinkPolicySite::IspTestTarget> targets{
      {kFastGroup, kTestFast}, {kSlowGroup, kTestSlow}, {kSilentGroup, kTestSilent}, {kInstantGroup, kTestInstant}};
  int cyclesDone = 0;
  AudioLinkPolicyUnitBigChannelPingRequest request{gate,           hostPool,       targets,
                                                   linktest::kUid, linktest::kSid, [this] { ++cyclesDone; }};
};

TEST_F(BigChannelPingTest, SixRoundsFromTheTenthSecondThenTheCycleEnds) {
  request.start();
  clock.advance(10'999);  // the cycle starts at the first tick, the first round at the tenth after it
  EXPECT_TRUE(heard.empty());
  clock.advance(1'001);
  ASSERT_EQ(heard.size(), 4u);
  EXPECT_EQ(heard[0].ip, kTestFast);  // in the list's order
  EXPECT_EQ(heard[3].ip, kTestInstant);

  clock.advance(59'000);  // 71 s: rounds at 11, 21 ... 61 s, the end at 71 s
  EXPECT_EQ(heard.size(), 24u);
  EXPECT_EQ(cyclesDone, 1);
  const auto rtts = request.rttByGroup();
  EXPECT_EQ(rtts.at(kFastGroup), 40u);
  EXPECT_EQ(rtts.at(kSlowGroup), 300u);
  EXPECT_EQ(rtts.at(kSilentGroup), AudioLinkPolicyUnitBigChannelPingRequest::kNoReplyRtt);
  EXPECT_EQ(rtts.at(kInstantGroup), 0u);  // answered at once is not unanswered
  EXPECT_EQ(request.rttStat().infos[0].rtts.size(), 6u);
  EXPECT_EQ(request.rttStat().value, 9u);

  // Nothing more goes out until the next cycle, which measures afresh.
  clock.advance(229'000);
  EXPECT_EQ(heard.size(), 24u);
  network.setPath(kTestFast, kLocalIp, {.delayMs = 80});
  clock.advance(71'000);
  EXPECT_EQ(heard.size(), 48u);
  EXPECT_EQ(cyclesDone, 2);
  EXPECT_EQ(request.rttByGroup().at(kFastGroup), 80u);

  request.stop();
  clock.advance(300'000);
  EXPECT_EQ(heard.size(), 48u);
}

TEST_F(BigChannelPingTest, RepeatsAndStrangersAreNotMeasured) {
  request.start();
  clock.advance(12'000);
  ASSERT_EQ(request.rttStat().infos[0].rtts.size(), 1u);
  ps::PIspTestRes res;
  res.stamp = request.rttStat().infos[0].lastStamp;
  const std::string repeat = ProtoHelper::ProtoToString(ps::PIspTest::kUri, res);
  request.onReceive(repeat, kTestFast, clock.nowMs());
  res.stamp = 1;
  request.onReceive(ProtoHelper::ProtoToString(ps::PIspTest::kUri, res), os::ipv4(10, 7, 9, 9), clock.nowMs());
  request.onReceive("junk", kTestFast, clock.nowMs());
  EXPECT_EQ(request.rttStat().infos[0].rtts.size(), 1u);
}

TEST(BigChannelChoiceTest, ACandidateMustBeClearlyFasterThanAProxyWorthReplacing) {
  ProtoIPMgrEx list(0, 0);
  auto withRtt = [&list](uint32_t ip, uint32_t rtt) {
    ProtoIPInfoEx* entry = list.addOrFind(ip, {1}, {1});
    list.setExt(entry, ProxyExtKey::kRtt, rtt);
    return entry;
  };
  ProtoIPInfoEx* unmeasured = list.addOrFind(os::ipv4(10, 0, 0, 99), {1}, {1});
  struct Case {
    uint32_t current, candidate;
    uint8_t percent;
    uint16_t minRtt;
    bool better;
  };
  const Case cases[] = {
      {200, 150, 20, 100, true},   // saves 25 per cent
      {200, 150, 25, 100, false},  // exactly the threshold is not enough
      {100, 10, 0, 100, false},    // not above the floor: never replaced
      {101, 10, 0, 100, true},     //
      {150, 200, 0, 0, false},     // slower
      {200, 200, 0, 0, false},     //
      {500, 16382, 0, 0, false},   // an unanswered group
  };
  uint32_t ip = os::ipv4(10, 0, 0, 1);
  for (const Case& c : cases) {
    ProtoIPInfoEx* current = withRtt(ip++, c.current);
    ProtoIPInfoEx* candidate = withRtt(ip++, c.candidate);
    EXPECT_EQ(AudioLinkPolicyUnitBigChannel::isBetter(current, candidate, {c.percent, c.minRtt}), c.better)
        << c.current << " vs " << c.candidate;
  }
  ProtoIPInfoEx* fast = withRtt(ip++, 5);
  // With 32 bits the saving of an unmeasured proxy wraps to nothing, so it stays.
  EXPECT_FALSE(AudioLinkPolicyUnitBigChannel::isBetter(unmeasured, fast, {0, 0}));
  EXPECT_FALSE(AudioLinkPolicyUnitBigChannel::isBetter(nullptr, fast, {0, 0}));
  EXPECT_FALSE(AudioLinkPolicyUnitBigChannel::isBetter(fast, nullptr, {0, 0}));

  const auto thresholds = AudioLinkPolicyUnitBigChannel::thresholdsOf(0x00641401);
  EXPECT_EQ(thresholds.percent, 0x14);
  EXPECT_EQ(thresholds.minRtt, 0x64);
}

class BigChannelSelectionTest : public BigChannelPingTest {
 protected:
  static constexpr uint32_t kMasterIp = os::ipv4(10, 8, 0, 1), kSlaveIp = os::ipv4(10, 8, 0, 2);
  static constexpr uint32_t kFastIp = os::ipv4(10, 8, 0, 3), kFastTooIp = os::ipv4(10, 8, 0, 4);

  BigChannelSelectionTest() {
    policySite.targets = targets;
    policySite.param = (100u << 16) | (20u << 8) | 1u;  // above 100 ms, 20 per cent saved
    master = &openComp(entry(kMasterIp), AudioLinkRole::kMaster);
    slave = &openComp(entry(kSlaveIp), AudioLinkRole::kSlave);
    manager->proxyList().setSortMode(static_cast<uint32_t>(LinkPolicyType::kBigChannel));  // as the manager does
    policy = std::make_unique<AudioLinkPolicyUnitBigChannel>(*manager, policySite);
  }

  bool run(uint32_t uri, const tav::Marshallable& body) {
    const PacketPtr packet = makePacket(hostPool, uri, body);
    made.reset();
    return policy->execute(made, *packet);
  }
  static ps::MediaProxyInfo proxy(uint32_t ip, uint32_t group, uint16_t rank = 1) {
    ps::MediaProxyInfo info;
    info.ip = ip;
    info.tcpPorts = {4001};
    info.udpPorts = {5001};
    info.groupKey = group;
    info.rank = rank;
    return info;
  }
  /// The parameter comes on, a cycle of pings runs and the full list is asked for.
  void measure() {
    EXPECT_FALSE(run(ps::KSetBigChannelParamURI, FakeEmptyMessage{}));
    EXPECT_EQ(policy->status(), AudioLinkPolicyUnitBigChannel::Status::kPinging);
    clock.advance(71'000);
    ASSERT_EQ(policy->status(), AudioLinkPolicyUnitBigChannel::Status::kListRequested);
    EXPECT_EQ(siteLog.sentUris(), (std::vector<uint32_t>{ps::PGetAllMediaProxyInfo::kUri}));
  }

  AudioLinkComp* master = nullptr;
  AudioLinkComp* slave = nullptr;
  std::unique_ptr<AudioLinkPolicyUnitBigChannel> policy;
  std::unique_ptr<AudioLinkCompOperation> made;
};

TEST_F(BigChannelSelectionTest, AFasterGroupTakesTheMasterAndTheChoiceIsReportedWithTheNextList) {
  // Before the parameter a list is not looked at.
  ps::PGetAllMediaProxyInfoRes all;
  all.list = {proxy(kMasterIp, kSlowGroup), proxy(kSlaveIp, kSlowGroup), proxy(kFastIp, kFastGroup),
              proxy(kFastTooIp, kFastGroup, ps::MediaProxyInfo::kSkippedRank)};
  EXPECT_FALSE(run(ps::PGetAllMediaProxyInfoRes::kUri, all));
  EXPECT_EQ(manager->proxyList().getCount(), 2u);

  measure();
  ASSERT_TRUE(run(ps::PGetAllMediaProxyInfoRes::kUri, all));
  EXPECT_EQ(policy->status(), AudioLinkPolicyUnitBigChannel::Status::kListReceived);
  const auto& open = op(made);
  EXPECT_NE(dynamic_cast<const AudioLinkOpenMasterLinkOperation*>(&open), nullptr);
  ASSERT_NE(open.param().ip, nullptr);
  EXPECT_EQ(open.param().ip->getIP(), kFastIp);
  EXPECT_TRUE(open.param().closeDisplaced);        // the slave is no faster than the master
  EXPECT_EQ(manager->proxyList().getCount(), 3u);  // the skipped rank is not taken
  EXPECT_EQ(siteLog.reportCount(ps::PMediaChosenStat3::kUri), 0u);

  // The fast proxy is passed: no second move to it, whatever the order does.
  made.reset();
  EXPECT_FALSE(policy->onOperationDone(made, AudioLinkOperationResult{}));

  // The next cycle's list reports the choice made on this one.
  clock.advance(300'000);
  ASSERT_TRUE(run(ps::PGetAllMediaProxyInfoRes::kUri, all));
  const auto stat = siteLog.lastReport<ps::PMediaChosenStat3>();
  EXPECT_EQ(stat.ips, (std::vector<uint32_t>{kMasterIp, kSlaveIp, kFastIp, kMasterIp, kMasterIp, kSlaveIp}));
  EXPECT_EQ(stat.rtts, (std::vector<uint32_t>{300, 300, 40, 300, 300, 300}));
  EXPECT_EQ(stat.masterBetterCount, 1u);
  EXPECT_EQ(stat.startTime, static_cast<uint32_t>(rig::ManualClock::kStartSeconds));
  EXPECT_EQ(stat.param, policySite.param);
  EXPECT_EQ(stat.uid, linktest::kUid);
}

TEST_F(BigChannelSelectionTest, AMasterOrSlaveLeftOutOfTheListIsKept) {
  measure();
  ps::PGetAllMediaProxyInfoRes all;
  all.list = {proxy(kMasterIp, kSlowGroup), proxy(kFastIp, kFastGroup)};
  EXPECT_FALSE(run(ps::PGetAllMediaProxyInfoRes::kUri, all));
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(manager->getRoleComp(1), slave);  // still leased, so still listed
}

TEST_F(BigChannelSelectionTest, TheParameterOffStopsThePings) {
  measure();
  const size_t sent = heard.size();
  policySite.param = 0;
  EXPECT_FALSE(run(ps::KSetBigChannelParamURI, FakeEmptyMessage{}));
  EXPECT_EQ(policy->status(), AudioLinkPolicyUnitBigChannel::Status::kOff);
  clock.advance(600'000);
  EXPECT_EQ(heard.size(), sent);
}

}  // namespace
