/*
 * Checks the session records by unpacking hex text, comparing fields, and packing back where the
 * written form matters. Integers are little-endian, and truncated input has to throw.
 */
#include "protocol/Session.h"

#include <gtest/gtest.h>

#include "tests/protocol/WireBytes.h"

namespace protocol::session {
namespace {

using wire::packed;
using wire::spaced;
using wire::unpackedHex;

TEST(SessionRecords, SpeakingAndAcknowledgementRecordsKeepTheirFieldOrder) {
  EXPECT_TRUE(unpackedHex<PCanSpeak>("01").canSpeak);
  EXPECT_FALSE(unpackedHex<PCanSpeak>("00").canSpeak);

  const auto ack = unpackedHex<PVoiceAckParams>("0100 2c01");
  EXPECT_EQ(ack.flag, PVoiceAckParams::kAckOn);
  // 2c 01 is 0x012c, or 300.
  EXPECT_EQ(ack.rttThreshold, 300);
  EXPECT_THROW(unpackedHex<PVoiceAckParams>("0100 2c"), tav::UnpackError);

  EXPECT_EQ(packed(PVoiceAckParamsRes::of(0x04030201u, uint16_t{0x0201})), spaced("01020304 0102"));
}

TEST(SessionRecords, MediaParamsKeepTheFirstOfARepeatedKeyAndGoOutInKeyOrder) {
  // Key 0x013c comes twice, with 5 and then 9; the 5 stays. Packing then writes a count of 2, not
  // the 3 that was read.
  const auto params = unpackedHex<PMediaParam>(
      "01020304 11121314 03000000"
      " 3c01 05000000  3a01 04000000  3c01 09000000");
  EXPECT_EQ(params.reserved1, 0x04030201u);
  EXPECT_EQ(params.reserved2, 0x14131211u);
  EXPECT_EQ(params.params, (std::map<uint16_t, uint32_t>{{0x13a, 4}, {0x13c, 5}}));

  EXPECT_EQ(packed(params), spaced("01020304 11121314 02000000 3a01 04000000 3c01 05000000"));
  // The second key has no value behind it.
  EXPECT_THROW(unpackedHex<PMediaParam>("01020304 11121314 02000000 3a01 04000000 3c01"), tav::UnpackError);
}

}  // namespace
}  // namespace protocol::session
