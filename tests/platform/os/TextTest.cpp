#include "platform/os/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(TextTest, Utf8GoesBothWays) {
  const struct {
    std::string_view utf8;
    std::u16string_view wide;
  } cases[] = {
      {"", u""},
      {"plain", u"plain"},
      {"\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {"\xE4\xB8\xAD\xE6\x96\x87", u"\u4E2D\u6587"},
      {"\xF0\x9F\x8E\xA4", u"\U0001F3A4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(os::fromUtf8(c.utf8), c.wide) << c.utf8;
    EXPECT_EQ(os::toUtf8(c.wide), c.utf8) << c.utf8;
  }
}

TEST(TextTest, BrokenUtf8BecomesReplacements) {
  const struct {
    std::string_view utf8;
    std::u16string_view wide;
  } cases[] = {
      {"a\x80"
       "b",
       u"a\uFFFDb"},                    // A lone continuation byte.
      {"a\xE4\xB8", u"a\uFFFD"},        // Cut off at the end.
      {"\xC0\xAF", u"\uFFFD\uFFFD"},    // Overlong.
      {"\xED\xA0\x80", u"\uFFFD"},      // A surrogate written out.
      {"\xF4\x90\x80\x80", u"\uFFFD"},  // Beyond Unicode.
  };
  for (const auto& c : cases) EXPECT_EQ(os::fromUtf8(c.utf8), c.wide) << testing::PrintToString(c.utf8);
  EXPECT_EQ(os::toUtf8(u"x\xD800y"), "x\xEF\xBF\xBDy");
}

#ifndef _WIN32
TEST(TextTest, TheAnsiCodePageIsGbk) {
  EXPECT_EQ(os::fromAnsi("\xD6\xD0\xCE\xC4"), u"\u4E2D\u6587");
  EXPECT_EQ(os::fromAnsi("ascii only"), u"ascii only");
  // Bytes that mean nothing in the code page, or a character cut off at the end.
  EXPECT_EQ(os::fromAnsi("a\xFF"
                         "b"),
            u"a\uFFFDb");
  EXPECT_EQ(os::fromAnsi("a\xD6"), u"a\uFFFD");
}
#endif

}  // namespace
