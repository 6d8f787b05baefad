#include "protocol/StatisticsUdpLink.h"

#include "tests/protocol/WireBytes.h"

namespace protocol::session {
namespace {

using wire::expectWire;
using wire::u32;
using wire::u8;

TEST(StatisticsUdpLink, EachFormExtendsTheOneBefore) {
  expectWire(PNotifyVoicePkgNum::of(0x11u, 0x12u), u32(0x11) + u32(0x12));
  expectWire(PNotifyVoicePkgNum4::of(0x11u, 0x12u, 0x13u, 0x14u, 0x15u, true),
             u32(0x11) + u32(0x12) + u32(0x13) + u32(0x14) + u32(0x15) + u8(1));
  const std::string num5 =
      u32(0x11) + u32(0x12) + u32(0x13) + u32(0x14) + u32(0x15) + u32(0x16) + u32(0x17) + u32(0x18) + u8(1);
  expectWire(PNotifyVoicePkgNum5::of(0x11u, 0x12u, 0x13u, 0x14u, 0x15u, 0x16u, 0x17u, 0x18u, true), num5);

  PNotifyVoicePkgNum5 read;
  read.unmarshal(tav::Unpack(num5));
  EXPECT_EQ(read.linkSendCount, 0x11u);
  EXPECT_EQ(read.voiceSendNum, 0x15u);
  EXPECT_EQ(read.discardFrameNum, 0x18u);
}

TEST(StatisticsUdpLink, LossAnswerGivesServerCountFirst) {
  expectWire(PNotifyVoicePkgLoss::of(0x21u, 0x22u, 0x23u, 0x24u), u32(0x21) + u32(0x22) + u32(0x23) + u32(0x24));
}

}  // namespace
}  // namespace protocol::session
