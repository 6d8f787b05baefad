/*
 * Checks the proxy list records and the reports around them against hex text in which integers are
 * little-endian. Reading tests unpack the text and look at fields, above all where a trailing
 * field may be absent; packing tests fill a record and compare its hex with the same text after
 * spacing is evened out. kTwoProxies is shared by both directions: expectTwoProxies checks what
 * was read from it, and twoProxies builds the list that must pack to it. A change to that text
 * therefore has to be made in all three places.
 */
#include "protocol/ProxyList.h"

#include <gtest/gtest.h>

#include "protocol/StatisticsTracking.h"
#include "tests/protocol/WireBytes.h"

namespace protocol::session {
namespace {

using wire::packed;
using wire::spaced;
using wire::unpackedHex;

// Two proxies: 10.0.0.1 with TCP 8080 and UDP 8081, 8082; 10.0.0.2 with no TCP port and UDP 80.
constexpr const char* kTwoProxies =
    "02000000"
    " 0a000001 01000000 901f 02000000 911f 921f"
    " 0a000002 00000000 01000000 5000";

// Addresses keep their network byte order in memory: the bytes 0a 00 00 01 read as a little-endian
// number give 0x0100000a, while port bytes 90 1f give 0x1f90, which is 8080. The size is asserted
// first because the indexing below needs two entries; a failed ASSERT leaves this helper but not
// the test that called it.
void expectTwoProxies(const std::vector<IpInfo>& list) {
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].ip, 0x0100000au);
  EXPECT_EQ(list[0].tcpPorts, (std::vector<uint16_t>{8080}));
  EXPECT_EQ(list[0].udpPorts, (std::vector<uint16_t>{8081, 8082}));
  EXPECT_EQ(list[1].ip, 0x0200000au);
  EXPECT_TRUE(list[1].tcpPorts.empty());
  EXPECT_EQ(list[1].udpPorts, (std::vector<uint16_t>{80}));
}

// The TCP ports of the second proxy stay empty and must still pack as a count of 0.
std::vector<IpInfo> twoProxies() {
  std::vector<IpInfo> list(2);
  list[0].ip = 0x0100000a, list[0].tcpPorts = {8080}, list[0].udpPorts = {8081, 8082};
  list[1].ip = 0x0200000a, list[1].udpPorts = {80};
  return list;
}

TEST(ProxyListRecords, ListReadsResultAndWaitOnlyBehindTheList) {
  // The text ends right after the list, so the result and the wait keep the values a new record
  // starts with, kValid and 10 seconds.
  const auto bare = unpackedHex<POnGetMediaProxyInfo>(kTwoProxies);
  expectTwoProxies(bare.list);
  EXPECT_EQ(bare.resCode, ProxyListResult::kValid);
  EXPECT_EQ(bare.waitSeconds, 10);

  // The wait is 16 bits wide: 3c 00 is 0x003c, or 60 seconds.
  const auto full = unpackedHex<PAdjustMediaProxyInfo>(std::string(kTwoProxies) + " 03 3c00");
  expectTwoProxies(full.list);
  EXPECT_EQ(full.resCode, ProxyListResult::kWait);
  EXPECT_EQ(full.waitSeconds, 60);

  // Result and wait come as a pair. Once the result byte is there, a missing wait is an error and
  // no longer falls back to 10.
  EXPECT_THROW(unpackedHex<POnGetMediaProxyInfo>(std::string(kTwoProxies) + " 03"), tav::UnpackError);

  POnGetMediaProxyInfo sent;
  sent.list = twoProxies();
  sent.resCode = ProxyListResult{5};
  // Two different bytes make the order visible: 0x0201 has to go out as 01 02.
  sent.waitSeconds = 0x0201;
  EXPECT_EQ(packed(sent), spaced(std::string(kTwoProxies) + " 05 0102"));
}

TEST(ProxyListRecords, ForcedAndFullListsReadEachProxy) {
  expectTwoProxies(unpackedHex<PForceConnectMediaProxy>(kTwoProxies).list);

  // Each entry here goes on past its ports with group key, rank and area type. The UDP count of 0
  // is followed at once by the key, and the rank bytes ff ff have to come out as kSkippedRank.
  const auto all = unpackedHex<PGetAllMediaProxyInfoRes>(
      "01000000  0a000001 01000000 901f 00000000  01020304 ffff 0102");  // ip tcp udp groupKey rank areaType
  ASSERT_EQ(all.list.size(), 1u);
  EXPECT_EQ(all.list[0].ip, 0x0100000au);
  EXPECT_EQ(all.list[0].tcpPorts, (std::vector<uint16_t>{8080}));
  EXPECT_TRUE(all.list[0].udpPorts.empty());
  EXPECT_EQ(all.list[0].groupKey, 0x04030201u);
  EXPECT_EQ(all.list[0].rank, MediaProxyInfo::kSkippedRank);
  EXPECT_EQ(all.list[0].areaType, 0x0201);
}

TEST(ProxyListRecords, UpdateReadsTheSecondProxyOnlyWhenItIsThere) {
  // ip, three unused fields, an empty first port list followed at once by the second one.
  const std::string first = "0a000001 0102 03 04050607 00 01 901f";
  // Port counts take one byte in this record, not four as in kTwoProxies. Here 02 announces 50 00
  // and bb 01, ports 80 and 443, and the closing 00 is the empty second list.
  const std::string second = "0a000002 1112 13 14151617 02 5000 bb01 00";

  const auto one = unpackedHex<PSessionProxyUpdate3>("01 00 02 00 " + first);
  EXPECT_TRUE(one.flag0);
  EXPECT_FALSE(one.flag1);
  EXPECT_TRUE(one.flag2);  // any byte but 0 is true
  EXPECT_FALSE(one.flag3);
  EXPECT_EQ(one.first.ip, 0x0100000au);
  EXPECT_EQ(one.first.reserved16, 0x0201);
  EXPECT_EQ(one.first.reserved8, 0x03);
  EXPECT_EQ(one.first.reserved32, 0x07060504u);
  EXPECT_TRUE(one.first.portsA.empty());
  EXPECT_EQ(one.first.portsB, (std::vector<uint16_t>{8080}));
  // The input ends after the first proxy, which leaves the optional second one unset instead of
  // raising an error.
  EXPECT_FALSE(one.second);

  // With the flags of `one`, every pair of flags differs in one of the two.
  const auto two = unpackedHex<PSessionProxyUpdate3>("01 01 00 00 " + first + second);
  EXPECT_TRUE(two.flag0);
  EXPECT_TRUE(two.flag1);
  EXPECT_FALSE(two.flag2);
  EXPECT_FALSE(two.flag3);
  ASSERT_TRUE(two.second);
  EXPECT_EQ(two.second->ip, 0x0200000au);
  EXPECT_EQ(two.second->reserved16, 0x1211);
  EXPECT_EQ(two.second->reserved8, 0x13);
  EXPECT_EQ(two.second->reserved32, 0x17161514u);
  EXPECT_EQ(two.second->portsA, (std::vector<uint16_t>{80, 443}));
  EXPECT_TRUE(two.second->portsB.empty());

  // The third flag was read from 02 but is written as 01: the record keeps a bool, so the original
  // byte does not survive a round trip.
  EXPECT_EQ(packed(one), spaced("01 00 01 00 " + first));
  EXPECT_EQ(packed(two), spaced("01 01 00 00 " + first + second));
}

TEST(ProxyListRecords, UpdateRefusesMorePortsThanItsCountHolds) {
  PSessionProxyUpdate3 update;
  // A list of exactly kMaxPorts still packs; one port more has to be refused, not written with a
  // count that does not match it.
  update.first.portsB.assign(proxyInfo3::kMaxPorts, 1);
  EXPECT_NO_THROW(packed(update));
  update.first.portsB.push_back(1);
  EXPECT_THROW(packed(update), tav::PackError);
}

TEST(ProxyListRecords, FrontServerAnswerCarriesTheGroupOnlyBehindANonZeroFirst) {
  const std::string head = "21222324 31323334 " + std::string(kTwoProxies) + " 03 3c00";
  // All three cases carry bytes behind the wait. With first at 0 the four group bytes are ignored
  // and sGroupId stays 0. With first set they are read as 0x84838281. With first set but three
  // bytes left, sGroupId also stays 0 and nothing is thrown, so a short group is treated as an
  // absent one.
  const struct {
    const char* name;
    std::string bytes;
    uint32_t first, sGroupId;
  } cases[] = {
      {"first 0 ends after the wait", "00000000 " + head + " 81828384", 0, 0},
      {"group behind a first", "01020304 " + head + " 81828384", 0x04030201, 0x84838281},
      {"group cut short", "01020304 " + head + " 818283", 0x04030201, 0},
  };
  for (const auto& c : cases) {
    const auto answer = unpackedHex<PRequestMediaProxyViaLinkdRes>(c.bytes);
    EXPECT_EQ(answer.first, c.first) << c.name;
    EXPECT_EQ(answer.second, 0x24232221u) << c.name;
    EXPECT_EQ(answer.third, 0x34333231u) << c.name;
    expectTwoProxies(answer.list);
    EXPECT_EQ(answer.resCode, ProxyListResult::kWait) << c.name;
    EXPECT_EQ(answer.waitSeconds, 60) << c.name;
    EXPECT_EQ(answer.sGroupId, c.sGroupId) << c.name;
  }
  // That tolerance covers the group alone: a result byte without its wait is refused here as in
  // the plain list records.
  EXPECT_THROW(
      unpackedHex<PRequestMediaProxyViaLinkdRes>("00000000 21222324 31323334 " + std::string(kTwoProxies) + " 03"),
      tav::UnpackError);

  PRequestMediaProxyViaLinkdRes sent;
  // sGroupId is set while first is still 0, so the first packing must leave the group out; setting
  // first afterwards is enough to make it appear.
  sent.second = 0x24232221, sent.third = 0x34333231, sent.list = twoProxies(), sent.resCode = ProxyListResult::kWait,
  sent.waitSeconds = 60, sent.sGroupId = 0x84838281;
  EXPECT_EQ(packed(sent), spaced("00000000 " + head));
  sent.first = 0x04030201;
  EXPECT_EQ(packed(sent), spaced("01020304 " + head + " 81828384"));
}

TEST(ProxyListRecords, VoiceModeCommandsReadOneByte) {
  EXPECT_TRUE(unpackedHex<PDoubleVoice>("01").on);
  EXPECT_FALSE(unpackedHex<PDoubleVoice>("00").on);
  // As with the other flags, a byte other than 0 counts as true, here 07.
  EXPECT_TRUE(unpackedHex<PForceSingleVoice>("07").on);
  EXPECT_EQ(unpackedHex<PApplyMediaDoubleRes>("01").result, PApplyMediaDoubleRes::kApplied);
  EXPECT_EQ(packed(PDoubleVoice::of(true)), "01");
  // This record has no fields, so its body is empty and the message number alone carries the
  // meaning.
  EXPECT_EQ(packed(PReconnectSess()), "");
  EXPECT_THROW(unpackedHex<PDoubleVoice>(""), tav::UnpackError);
  EXPECT_THROW(unpackedHex<PApplyMediaDoubleRes>(""), tav::UnpackError);
}

TEST(ProxyListRecords, ReportsPackTheirFieldsInOrder) {
  PRequestMediaProxyViaLinkd request;
  request.uid = 0x04030201, request.sid = 0x14131211, request.wanIp = 0x0100007f;
  request.failedIps = {0x0100000a, 0x0200000a};

  PReportConnectMpFail fail;
  fail.uid = 0x04030201, fail.sid = 0x14131211, fail.version = "9.1", fail.failCount = 3;
  // The addresses are given in descending order but expected in ascending order, because ips is a
  // std::set.
  fail.ips = {0x0200000a, 0x0100000a};
  fail.listsReceived = 0x55, fail.pendingRequests = 0x66;

  PAdjustMediaProxyData adjust;
  // The three lists differ in length or content, and they go out ahead of uid, sid and version,
  // unlike in the failure report above.
  adjust.rtts = {40, 50}, adjust.ips = {0x0100000a}, adjust.candidateIps = {0x0200000a, 0x0300000a};
  adjust.uid = 0x04030201, adjust.sid = 0x14131211, adjust.version = "v";

  PMediaChosenStat3 chosen;
  chosen.rtts = {40}, chosen.ips = {0x0100000a}, chosen.masterBetterCount = 2, chosen.slaveBetterCount = 3;
  chosen.uid = 0x04030201, chosen.sid = 0x14131211, chosen.startTime = 0x64636261, chosen.param = 0x74737271;
  chosen.version = "v";

  PRTTStat rtt;
  rtt.sid = 0x14131211, rtt.uid = 0x04030201, rtt.value = 7;
  rtt.infos.resize(1);
  // The rtts here are 16 bits wide behind a 32-bit count: 306 is 0x0132 and goes out as 32 01.
  // lastStamp is set to 99, or 0x63, yet the expected bytes hold no 63, so it stays local to the
  // sender.
  rtt.infos[0].key = 0x0100000a, rtt.infos[0].rtts = {30, 306}, rtt.infos[0].lastStamp = 99;

  MediaLinkPingStat pings;
  pings.sendTCPPingCount = 0x11, pings.recvTCPPingResCount = 0x22, pings.sendUDPPingCount = 0x33;
  pings.recvUDPPingResCount = 0x44;

  PGetAllMediaProxyInfo getAll;
  getAll.uid = 0x04030201;

  // The table refers to its records through the base class, so that one loop can pack them all.
  // Records that `of` returns by value bind to the reference member inside the braces, which keeps
  // them alive as long as the array.
  const struct {
    const char* name;
    const tav::Marshallable& record;
    const char* bytes;
  } cases[] = {
      {"get proxies", PGetMediaProxyInfo::of(0x04030201u), "01020304"},
      {"get all proxies", getAll, "01020304"},
      {"front request", request, "00000000 01020304 11121314 7f000001 02000000 0a000001 0a000002"},
      {"connect failures", fail,
       "01 01020304 11121314 0300 392e31 03000000 02000000 0a000001 0a000002 55000000 66000000"},
      {"adjust data", adjust,
       "02000000 28000000 32000000  01000000 0a000001  02000000 0a000002 0a000003  01020304 11121314 0100 76"},
      {"chosen", chosen,
       "01000000 28000000  01000000 0a000001  02000000 03000000  01020304 11121314  00000000  61626364 71727374"
       " 0100 76"},
      {"isp test", PIspTest::of(0x24232221u), "21222324"},
      {"rtt stat", rtt, "11121314 01020304 07000000 0000 01000000  0a000001 0a 02000000 1e00 3201"},
      {"internal request", FakeEmptyMessage::of(0x0100000au), "0a000001"},
      {"ping counts", pings, "11000000 22000000 33000000 44000000"},
  };
  for (const auto& c : cases) EXPECT_EQ(packed(c.record), spaced(c.bytes)) << c.name;
}

TEST(ProxyListRecords, FailureReportReadsItsCountsOnlyBehindAFlag) {
  // With flag 0 the record ends after the address count, and both trailing counts stay 0.
  const auto old = unpackedHex<PReportConnectMpFail>("00 01020304 11121314 0100 76 03000000 00000000");
  EXPECT_EQ(old.flag, 0);
  EXPECT_EQ(old.uid, 0x04030201u);
  EXPECT_EQ(old.sid, 0x14131211u);
  EXPECT_EQ(old.version, "v");
  EXPECT_EQ(old.failCount, 3u);
  EXPECT_TRUE(old.ips.empty());
  EXPECT_EQ(old.listsReceived, 0u);
  EXPECT_EQ(old.pendingRequests, 0u);

  // With flag 1 the two counts follow the addresses. The version is empty here and still takes its
  // two length bytes.
  const auto full =
      unpackedHex<PReportConnectMpFail>("01 01020304 11121314 0000 03000000 01000000 0a000001 55000000 66000000");
  EXPECT_EQ(full.ips, (std::set<uint32_t>{0x0100000a}));
  EXPECT_EQ(full.listsReceived, 0x55u);
  EXPECT_EQ(full.pendingRequests, 0x66u);
}

TEST(ProxyListRecords, PingerAnswerReadsStampThenValue) {
  const auto answer = unpackedHex<PIspTestRes>("21222324 05000000");
  EXPECT_EQ(answer.stamp, 0x24232221u);
  EXPECT_EQ(answer.value, 5u);
  // Seven of the eight bytes are there; both fields are required, so a partial value is refused.
  EXPECT_THROW(unpackedHex<PIspTestRes>("21222324 050000"), tav::UnpackError);
}

}  // namespace
}  // namespace protocol::session
