#include "audio/fec/FecParity.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/audio/fec/ReferenceParity.h"
#include "tests/support/LogCapture.h"

namespace {

using namespace std::string_literals;

TEST(FecParity, MembersOfDifferentLengthsAreFramedAndPadded) {
  std::string parity;
  fec::addMember(parity, "\x11\x22\x33"s);
  EXPECT_EQ(parity, "\x00\x03\x11\x22\x33"s);
  fec::addMember(parity, "\x01\x02\x03\x04\x05"s);
  // 3 XOR 5 in front, then the two members XORed, the shorter one padded with zeros.
  EXPECT_EQ(parity, "\x00\x06\x10\x20\x30\x04\x05"s);
  // A shorter member after a longer one pads itself and leaves the tail alone.
  fec::addMember(parity, "\xF0"s);
  EXPECT_EQ(parity, "\x00\x07\xE0\x20\x30\x04\x05"s);
  EXPECT_EQ(parity, referenceParity({"\x11\x22\x33"s, "\x01\x02\x03\x04\x05"s, "\xF0"s}));
}

TEST(FecParity, AnEmptyMemberAddsNothing) {
  std::string parity;
  fec::addMember(parity, {});
  EXPECT_TRUE(parity.empty());
  fec::addMember(parity, "ab");
  fec::addMember(parity, {});
  EXPECT_EQ(parity,
            "\x00\x02"s
            "ab");

  // The length field keeps the low 16 bits, and the parity covers no more bytes than it says.
  std::string wide;
  fec::addMember(wide, std::string(0x10000, 'x'));
  EXPECT_TRUE(wide.empty());
  fec::addMember(wide, std::string(0x10002, 'y'));
  EXPECT_EQ(wide,
            "\x00\x02"s
            "yy");
}

TEST(FecParity, TheMissingMemberComesBackWithItsOwnLength) {
  const std::string a = "first packet", b = "second, the longest packet", c = "third";
  for (const std::string* missing : {&a, &b, &c}) {
    std::string parity = referenceParity({a, b, c});
    for (const std::string* known : {&a, &b, &c}) {
      if (known != missing) fec::addMember(parity, *known);
    }
    ASSERT_TRUE(fec::extractMember(parity));
    EXPECT_EQ(parity, *missing);
  }
}

TEST(FecParity, ExtractionFailsWhenTheLengthDoesNotHold) {
  test::LogCapture log;
  std::string overlong =
      "\x00\x05"
      "abcd"s;
  EXPECT_FALSE(fec::extractMember(overlong));
  EXPECT_TRUE(overlong.empty());
  EXPECT_EQ(log.count("[FEC] Not enough data when extracting from FEC."), 1u);

  // A length of zero names no packet: nothing is rebuilt.
  std::string nothing =
      "\x00\x00"
      "xyz"s;
  EXPECT_FALSE(fec::extractMember(nothing));
  EXPECT_TRUE(nothing.empty());
}

}  // namespace
