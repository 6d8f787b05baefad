/*
 * Checks the records that ask for or acknowledge voice packets, and the resend settings, against
 * hex text whose bars separate the fields. expectWire packs the record and also reads the bytes
 * back; distinct byte values expose swapped fields.
 */
#include <gtest/gtest.h>

#include "protocol/Resend.h"
#include "tests/protocol/WireBytes.h"

namespace protocol::session {
namespace {

using wire::expectWire;
using wire::fromHex;

TEST(ResendRecords, NakListsSpeakersInUidOrder) {
  PVoiceNak nak;
  nak.counter = 0x04030201;
  nak.ownUid = 0x14131211;
  PVoiceNakPerUser quiet;
  quiet.lastSeq = 0xFFFFFFFF;
  // 0x100 is inserted before 0x21 but expected after it: the order on the wire comes from the
  // keys, not from insertion. This speaker has no segments and still writes a count of 0.
  nak.users[0x100] = quiet;
  PVoiceNakPerUser missing;
  missing.lastSeq = 0x34333231;
  missing.segments.push_back(SeqSegment::of(0x44434241u, 0x54535251u));
  nak.users[0x21] = missing;
  nak.reserved = {0x64636261, 0x74737271, 0x84838281};
  expectWire(nak, fromHex("01 02 03 04 | 11 12 13 14 | 02 00 00 00 "
                          "| 21 00 00 00 | 31 32 33 34 | 01 00 00 00 | 41 42 43 44 51 52 53 54 "
                          "| 00 01 00 00 | ff ff ff ff | 00 00 00 00 "
                          "| 61 62 63 64 | 71 72 73 74 | 81 82 83 84"));

  // The reserved words are sent too, so a new record must start them at zero.
  const PVoiceNak sent;
  EXPECT_EQ(sent.reserved, (std::array<uint32_t, 3>{}));
}

TEST(ResendRecords, SelectiveAckHasTheFormOfOneSpeakersNak) {
  PVoiceSAck ack;
  ack.seq = 0x04030201;
  ack.segments = {SeqSegment::of(0x14131211u, 0x24232221u), SeqSegment::of(0x34333231u, 0x44434241u)};
  constexpr std::string_view kWire = "01 02 03 04 | 02 00 00 00 | 11 12 13 14 21 22 23 24 | 31 32 33 34 41 42 43 44";
  expectWire(ack, fromHex(kWire));

  // The same values and the same bytes tie the two layouts together; changing one alone fails
  // here.
  PVoiceNakPerUser perUser;
  perUser.lastSeq = ack.seq;
  perUser.segments = ack.segments;
  expectWire(perUser, fromHex(kWire));
}

TEST(ResendRecords, MultiResendParams) {
  PMultiResendParams params;
  params.enable = true;
  params.upLinkDoubleCopy = false;
  params.jitterBufferLen = 0x14131211;
  params.minResendInterval = 0x24232221;
  params.minNoDataInterval = 0x34333231;
  expectWire(params, fromHex("01 | 00 | 11 12 13 14 | 21 22 23 24 | 31 32 33 34"));

  // Any byte but 0 switches on.
  const auto read = tav::unpacked<PMultiResendParams>(fromHex("00 02 00000000 00000000 00000000"));
  EXPECT_FALSE(read.enable);
  EXPECT_TRUE(read.upLinkDoubleCopy);
}

}  // namespace
}  // namespace protocol::session
