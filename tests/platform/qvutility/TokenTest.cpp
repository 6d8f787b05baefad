#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/qvutility/qvBaseFunc.h"
#include "platform/qvutility/text.h"

namespace {

using QvUtility::qvBaseFunc::qvUtilitym2;
using Token = std::array<uint8_t, 16>;

// time 0x01020304, pid 0x12345678, can speak, uid 0xDEADBEEF, as a speaking announcement packs them
const std::string kAnnouncement("\x04\x03\x02\x01\x78\x56\x34\x12\x01\xEF\xBE\xAD\xDE", 13);

TEST(TokenTest, TheTokenOfGivenBytesNeverChanges) {
  // The server computes the same: XXH3's 128-bit hash in canonical order, whose value for no bytes is published.
  EXPECT_EQ(qvUtilitym2(kAnnouncement),
            (Token{0x02, 0xFE, 0x4D, 0x35, 0x6E, 0x6C, 0xCB, 0x09, 0x71, 0x4B, 0xE3, 0xB5, 0x54, 0x73, 0x09, 0x1F}));
  EXPECT_EQ(qvUtilitym2(""),
            (Token{0x99, 0xaa, 0x06, 0xd3, 0x01, 0x47, 0x98, 0xd8, 0x60, 0x01, 0xc3, 0x24, 0x46, 0x8d, 0x49, 0x7f}));
}

TEST(TokenTest, EveryByteCounts) {
  const Token token = qvUtilitym2(kAnnouncement);
  for (size_t i = 0; i < kAnnouncement.size(); ++i) {
    std::string changed = kAnnouncement;
    changed[i] = static_cast<char>(changed[i] ^ 1);
    EXPECT_NE(qvUtilitym2(changed), token) << "byte " << i;
  }
  EXPECT_NE(qvUtilitym2(kAnnouncement.substr(0, 12)), token);
}

TEST(TextTest, WideTextBecomesUtf8) {
  const struct {
    std::u16string wide;
    std::string narrow;
  } cases[] = {
      {u"", ""},
      {u"7.3.1.2", "7.3.1.2"},
      {u"caf\u00e9", "caf\xc3\xa9"},
      {u"\u8bed\u97f3", "\xe8\xaf\xad\xe9\x9f\xb3"},
      {u"\U0001F3A4", "\xf0\x9f\x8e\xa4"},
      {std::u16string(1, char16_t(0xD83C)) + u"x", "\xef\xbf\xbdx"},  // a high surrogate alone
      {std::u16string(1, char16_t(0xDFA4)), "\xef\xbf\xbd"},          // a low one alone
  };
  for (const auto& each : cases) EXPECT_EQ(QvUtility::text::toNarrowString(each.wide), each.narrow);
}

}  // namespace
