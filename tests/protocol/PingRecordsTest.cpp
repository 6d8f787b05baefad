/*
 * Checks the ping records against bytes assembled by hand: expectWire takes whole records, and
 * Unpack is fed shorter or unusual input to test the reader alone. Integers are little-endian and
 * a list follows its 32-bit count.
 */
#include "protocol/PingRecords.h"

#include "tests/protocol/WireBytes.h"

namespace protocol::session {
namespace {

using wire::expectWire;
using wire::u32;
using wire::u64;
using wire::u8;

TEST(PingRecords, SecondFormCarriesItsFlagLast) {
  PP2pPing2 ping;
  ping.pid = 0x11121314;
  ping.rtts = {0x21, 0x2223};
  // 16 is the record's length without the flag byte: pid 4, count 4 and two rtts of 4 each.
  expectWire(ping, u32(0x11121314) + u32(2) + u32(0x21) + u32(0x2223) + u8(1), 16);
}

TEST(PingRecords, SecondFormFromAnOlderSenderHasNoFlag) {
  PP2pPing2 ping;
  const std::string answered = u32(7) + u32(1) + u32(40);
  ping.unmarshal(tav::Unpack(answered));
  EXPECT_EQ(ping.pid, 7u);
  EXPECT_EQ(ping.rtts, std::vector<uint32_t>{40});
  EXPECT_FALSE(ping.flag);

  // The count promises two rtts and one follows, so this is an error and not an older form.
  const std::string cut = u32(7) + u32(2) + u32(40);
  EXPECT_THROW(ping.unmarshal(tav::Unpack(cut)), tav::UnpackError);
}

TEST(PingRecords, ThirdFormListsItsLegs) {
  PP2pPing3 ping = PP2pPing3::of(0x31323334u, 0x41424344u, 0x51525354u, uint8_t{1},
                                 std::vector{MeasureValueType::of(uint64_t{0x0102A8C0'00000000}, 0x61u),
                                             MeasureValueType::of(uint64_t{0x0A0B0C0D'0E0F1011}, 0x62u)});
  expectWire(ping, u32(0x31323334) + u32(0x41424344) + u32(0x51525354) + u8(1) + u32(2) + u64(0x0102A8C0'00000000) +
                       u32(0x61) + u64(0x0A0B0C0D'0E0F1011) + u32(0x62));
  // The hop address is the upper half of the leg's 64-bit value.
  EXPECT_EQ(ping.legs[0].hopIp(), 0x0102A8C0u);
}

TEST(PingRecords, ThirdFormKeepsAFlagOfAnotherValue) {
  PP2pPing3 ping;
  const std::string flagged = u32(1) + u32(2) + u32(3) + u8(5) + u32(0);
  ping.unmarshal(tav::Unpack(flagged));
  EXPECT_EQ(ping.flag, 5);
}

}  // namespace
}  // namespace protocol::session
