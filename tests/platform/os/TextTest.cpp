#include "platform/os/Text.h"

#include <gtest/gtest.h>

#include <iostream>

#ifdef _WIN32
#include <windows.h>
#endif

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

// The ANSI code page is the system's on Windows and GBK elsewhere. Each is checked with cases of its own, and
// every one of them keeps the promise that what it cannot map becomes a replacement character.
unsigned ansiCodePage() {
#ifdef _WIN32
  return GetACP();
#else
  return 936;
#endif
}

TEST(TextTest, TheAnsiCodePageMapsWhatItCanAndReplacesTheRest) {
  const struct {
    unsigned codePage;
    std::string_view ansi;
    std::u16string_view wide;
  } cases[] = {
      {936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
      // Bytes that mean nothing in the code page, a lead byte without a trail byte, or a character cut off.
      {936,
       "a\xFF"
       "b",
       u"a\uFFFDb"},
      {936, "\xD6\x30\xD6\xD0", u"\uFFFD0\u4E2D"},
      {936, "a\xD6", u"a\uFFFD"},
      {932, "\x93\xFA\x96\x7B", u"\u65E5\u672C"},
      {932, "a\x93", u"a\uFFFD"},
      {1252, "\xE9t\xE9 \x80", u"\u00E9t\u00E9 \u20AC"},
      {65001, "\xC3\xA9t\xC3\xA9", u"\u00E9t\u00E9"},
      {65001,
       "a\xFF"
       "b\xC3",
       u"a\uFFFDb\uFFFD"},
  };
  const unsigned codePage = ansiCodePage();
  int checked = 0;
  for (const auto& c : cases) {
    if (c.codePage != codePage) continue;
    EXPECT_EQ(os::fromAnsi(c.ansi), c.wide) << "code page " << codePage << ": " << c.ansi;
    ++checked;
  }
  RecordProperty("ansi_code_page", static_cast<int>(codePage));
  if (checked == 0) std::cout << "[ NOTE     ] no cases for the ANSI code page " << codePage << "\n";
  EXPECT_EQ(os::fromAnsi("ascii only"), u"ascii only");
  EXPECT_EQ(os::fromAnsi(""), u"");
}

}  // namespace
