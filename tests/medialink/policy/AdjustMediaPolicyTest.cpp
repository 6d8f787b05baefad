#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "medialink/policy/AudioLinkPolicyUnitAdjustMedia.h"
#include "medialink/policy/LinkLossFigures.h"
#include "platform/tamrin/IProtoPacket.h"
#include "protocol/Link.h"
#include "protocol/ProxyList.h"
#include "statistics/report/LinkLossRates.h"
#include "tests/medialink/LinkRig.h"

namespace {

namespace ps = protocol::session;
using linktest::PolicyRig;

constexpr uint32_t kMasterIp = os::ipv4(10, 6, 0, 1), kSlaveIp = os::ipv4(10, 6, 0, 2);
constexpr uint32_t kNear = os::ipv4(10, 6, 1, 1), kFar = os::ipv4(10, 6, 1, 2), kNoUdp = os::ipv4(10, 6, 1, 3);
constexpr uint32_t kMid = os::ipv4(10, 6, 1, 4);

/// Echoes a check's time as its answer.
std::string checkAnswer(std::string_view bytes) {
  ps::PMediaProxyCheck check;
  ProtoHelper::unpack(bytes.substr(linktest::SiteLog::kHeaderBytes), check);
  ps::PMediaProxyCheckRes res;
  res.time = check.time;
  return ProtoHelper::ProtoToString(ps::PMediaProxyCheckRes::kUri, res);
}

class AdjustMediaPolicyTest : public PolicyRig {
 protected:
  AdjustMediaPolicyTest() {
    for (const uint32_t ip : {kNear, kFar, kNoUdp, kMid}) respond({ip, 5001}, checkAnswer);
    network.setPath(kNear, kLocalIp, {.delayMs = 30});
    network.setPath(kFar, kLocalIp, {.delayMs = 120});
    network.setPath(kMid, kLocalIp, {.delayMs = 80});
    openComp(entry(kMasterIp), AudioLinkRole::kMaster);
    openComp(entry(kSlaveIp), AudioLinkRole::kSlave);
  }

  static ps::IpInfo candidate(uint32_t ip, std::vector<uint16_t> udpPorts = {5001}) {
    ps::IpInfo info;
    info.ip = ip;
    info.tcpPorts = {4001};
    info.udpPorts = std::move(udpPorts);
    return info;
  }

  AudioLinkPolicyUnitAdjustMedia policy{*manager};
};

TEST_F(AdjustMediaPolicyTest, EachCandidateIsCheckedOnceAndAMasterNotUpIsLeftAsItIs) {
  ps::PAdjustMediaProxyInfo list;
  list.list = {candidate(kFar), candidate(kNoUdp, {}), candidate(kNear), candidate(kMid)};
  const PacketPtr packet = makePacket(hostPool, ps::PAdjustMediaProxyInfo::kUri, list);
  std::unique_ptr<AudioLinkCompOperation> made;
  EXPECT_FALSE(policy.execute(made, *packet));
  EXPECT_EQ(policy.phase(), AudioLinkPolicyUnitAdjustMedia::Phase::kMeasuring);

  // A stranger's answer measures nothing.
  ps::PMediaProxyCheckRes stray;
  stray.time = clock.nowMs() - 5;
  policy.onReceive(ProtoHelper::ProtoToString(ps::PMediaProxyCheckRes::kUri, stray), os::ipv4(10, 6, 9, 9),
                   clock.nowMs());

  clock.advance(4'999);
  ASSERT_EQ(heard.size(), 3u);  // the one without UDP is not pinged
  EXPECT_EQ(heard[0].ip, kFar);
  EXPECT_EQ(heard[1].ip, kNear);
  EXPECT_EQ(heard[2].ip, kMid);
  EXPECT_EQ(siteLog.reportCount(ps::PAdjustMediaProxyData::kUri), 0u);
  // Each candidate got one check: more answers from one of them measure nothing more.
  ps::PMediaProxyCheckRes again;
  again.time = clock.nowMs() - 1;
  for (int i = 0; i < 3; ++i) {
    policy.onReceive(ProtoHelper::ProtoToString(ps::PMediaProxyCheckRes::kUri, again), kNear, clock.nowMs());
  }

  clock.advance(1);  // the master has no UDP up: no move, and the run is reported at once
  EXPECT_EQ(policy.phase(), AudioLinkPolicyUnitAdjustMedia::Phase::kDone);
  ASSERT_EQ(siteLog.reportCount(ps::PAdjustMediaProxyData::kUri), 1u);
  const auto data = siteLog.lastReport<ps::PAdjustMediaProxyData>();
  // In the order the answers came: the far one was checked first.
  EXPECT_EQ(data.rtts, (std::vector<uint32_t>{UINT32_MAX, 120, 30, 80}));
  EXPECT_EQ(data.ips, (std::vector<uint32_t>{kMasterIp, kSlaveIp, kMasterIp, kSlaveIp}));
  EXPECT_EQ(data.candidateIps, (std::vector<uint32_t>{kFar, kNoUdp, kNear, kMid}));
  EXPECT_EQ(data.uid, linktest::kUid);

  // Later runs find nothing to do and report nothing.
  clock.advance(20'000);
  EXPECT_EQ(siteLog.reportCount(ps::PAdjustMediaProxyData::kUri), 1u);
  EXPECT_EQ(heard.size(), 3u);
}

// The switch reads windows, slow and fast averages as the loss-rate report keeps them.
TEST(LinkLossFiguresTest, ReportFiguresKeepTheirMeaning) {
  const std::map<uint32_t, LinkLossRate> rates{{3, {.count = 5, .slowRate = 2.5, .fastRate = 14.9}},
                                               {8, {.count = 1, .slowRate = 0.0, .fastRate = 0.0}}};
  const auto entries = toLinkLossEntries(rates);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries.at(3).samples, 5u);
  EXPECT_DOUBLE_EQ(entries.at(3).slowAverage, 2.5);
  EXPECT_DOUBLE_EQ(entries.at(3).fastAverage, 14.9);
  EXPECT_EQ(entries.at(8).samples, 1u);
}

}  // namespace
