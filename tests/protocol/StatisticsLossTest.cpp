/*
 * Checks the packet loss, error correction and low bit rate reports against bytes built by hand.
 * Most fields get a value of their own, so that a swapped pair shows. Some records begin with a
 * version byte, which the tests leave at its initial value and expect in the output.
 */
#include "protocol/StatisticsLoss.h"

#include "tests/protocol/WireBytes.h"

namespace protocol::session {
namespace {

using wire::expectWire;
using wire::str16;
using wire::u32;
using wire::u8;

TEST(StatisticsLoss, DistributionEndsWithTheVideoPublisherByte) {
  // The third list is empty and still writes its count, so the last byte keeps its place.
  PPkgLossDistr2 distr = PPkgLossDistr2::of(0x11u, 0x12u, 0x13u, 0x14u, std::string("ver"), std::vector<uint32_t>{0x21},
                                            std::vector<uint32_t>{0x31, 0x32}, std::vector<uint32_t>{}, uint8_t{1});
  const std::string bytes = u32(0x11) + u32(0x12) + u32(0x13) + u32(0x14) + str16("ver") + u32(1) + u32(0x21) + u32(2) +
                            u32(0x31) + u32(0x32) + u32(0) + u8(1);
  expectWire(distr, bytes);
}

TEST(StatisticsLoss, LossStatLeadsWithItsLateLosses) {
  PPkgLossStat3_frame stat;
  // The list precedes uid and sid on the wire, with its count of 4 in front.
  stat.lateLossDetail = {0x01, 0x02, 0x03, 0x04};
  stat.uid = 0x11;
  stat.sid = 0x12;
  stat.totalCount = 0x13;
  stat.lostCount = 0x14;
  stat.lateCount = 0x15;
  stat.version = "f";
  expectWire(stat, u32(4) + u32(0x01) + u32(0x02) + u32(0x03) + u32(0x04) + u32(0x11) + u32(0x12) + u32(0x13) +
                       u32(0x14) + u32(0x15) + str16("f"));
}

TEST(StatisticsLoss, FecStatReadsTheLossTotalsFromVersionTwo) {
  PPkgFecStat stat;
  stat.uid = 0x11;
  stat.sid = 0x12;
  stat.fecRecvCount = 0x13;
  stat.fecSentCount = 0x14;
  stat.fecSkipCount = 0x15;
  stat.fecRecoveredCount = 0x16;
  stat.totalCount = 0x18;
  stat.lostCount = 0x19;
  // The closing u32(0) is a field between the recovered count and the totals that this test leaves
  // unset.
  const std::string head = u32(0x11) + u32(0x12) + u32(0x13) + u32(0x14) + u32(0x15) + u32(0x16) + u32(0);
  expectWire(stat, u8(2) + head + u32(0x18) + u32(0x19));

  PPkgFecStat first;
  // Version 1 ends with the head. The extra u32 is a trap: totalCount has to stay 0, and exactly
  // those 4 bytes remain.
  const std::string firstVersion = u8(1) + head + u32(0x18);
  tav::Unpack unpack(firstVersion);
  first.unmarshal(unpack);
  EXPECT_EQ(first.fecRecoveredCount, 0x16u);
  EXPECT_EQ(first.totalCount, 0u);
  EXPECT_EQ(unpack.size(), 4u);
}

TEST(StatisticsLoss, LowBitRateStatStartsWithVersionOne) {
  PFrameLBRStat stat;
  stat.uid = 0x11;
  stat.sid = 0x12;
  stat.sendLBR = 0x21;
  stat.sendNormal = 0x22;
  stat.recvLBR = 0x23;
  stat.recvNormal = 0x24;
  stat.playLBR = 0x25;
  stat.playNormal = 0x26;
  expectWire(stat,
             u8(1) + u32(0x11) + u32(0x12) + u32(0x21) + u32(0x22) + u32(0x23) + u32(0x24) + u32(0x25) + u32(0x26));
}

}  // namespace
}  // namespace protocol::session
