/*
 * Checks how a log record turns the items streamed into it into one line of UTF-16 text for a
 * sink, and how the logging macros build such lines. A capture takes the place of the sink while
 * it lives, so it has to exist before the record. A record hands over its line when it ends, which
 * is why tests that look into one keep it in an inner block and read the capture after it. Tests
 * about memory compare the thread's count of allocations before and after.
 */
#include "foundation/LogRecord.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>

#include "foundation/AudioLogCtrl.h"
#include "foundation/ProtoLog.h"
#include "platform/os/Network.h"
#include "platform/os/Text.h"
#include "support/Allocations.h"
#include "tests/support/LogCapture.h"

namespace {

using test::LogCapture;
using test::LogLevels;

// Streams the items from left to right into one record, so that they end up in a single line. The
// record is gone by the end of that statement, so its line has reached the capture when the text
// is read.
std::u16string logged(const auto&... items) {
  const LogCapture capture;
  (LOG_RECORD("Test::logged") << ... << items);
  return capture.last().text;
}

TEST(LogRecordTest, HandsItsLineToTheSinkWithItsPlace) {
  const LogCapture capture;
  { LogRecord(kLogModule, kLogLevel, "src/audio/AudioReceiver.cpp", 321, "AudioReceiver::onData") << "FEC " << 3u; }
  ASSERT_EQ(capture.lines().size(), 1u);
  const test::CapturedLine line = capture.last();
  EXPECT_EQ(line.level, 1);
  EXPECT_EQ(line.module, "Voxtrum");
  EXPECT_EQ(line.file, "src/audio/AudioReceiver.cpp");
  EXPECT_EQ(line.line, 321);
  EXPECT_EQ(line.function, "AudioReceiver::onData");
  EXPECT_EQ(line.text, u"FEC 3");
}

TEST(LogRecordTest, FormatsEachKindOfItem) {
  struct Case {
    std::u16string text, expected;
  };
  // Each row is logged while the table is built, under a capture of its own, so no row sees
  // another's line. Fractions show six decimals: 2.0 / 3 is rounded up at the last one, and
  // -0.0000001 loses its digits but keeps its sign. A null text adds nothing.
  const Case cases[] = {
      {logged(0u, " ", UINT32_MAX), u"0 4294967295"},
      {logged(int32_t{-5}, " ", std::numeric_limits<int32_t>::min()), u"-5 -2147483648"},
      {logged(UINT64_MAX), u"18446744073709551615"},
      {logged(1.5, " ", -0.0000001, " ", 2.0 / 3), u"1.500000 -0.000000 0.666667"},
      {logged(true, " ", false), u"true false"},
      {logged(std::string("narrow"), u" wide"), u"narrow wide"},
      {logged(static_cast<const char*>(nullptr)), u""},
      // Narrow text is in the ANSI code page, not one character a byte: GBK here, the system's on Windows, whose
      // own cases the text conversion's test checks.
      {logged("\xC4\xE3\xBA\xC3"), os::fromAnsi("\xC4\xE3\xBA\xC3")},
      {logged(LogIp{os::ipv4(10, 0, 0, 1)}), u"10.0.0.1"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, c.expected);
#ifndef _WIN32
  // The code page is known here, so the result can be spelled out: GBK takes two bytes for each of
  // these characters, and four bytes make two of them.
  EXPECT_EQ(logged("\xC4\xE3\xBA\xC3"), u"\u4F60\u597D");
#endif
}

// A pointer shows at least eight digits, and all of them on a 64-bit system.
TEST(LogRecordTest, WritesPointersWhole) {
  // NOLINTNEXTLINE(performance-no-int-to-ptr): made-up addresses, only ever printed
  EXPECT_EQ(logged(reinterpret_cast<const void*>(uintptr_t{0x1A})), u"0x0000001A");
  // This address has 14 digits: it is neither cut to eight nor filled up to 16. It needs a 64-bit
  // pointer to hold it.
  if constexpr (sizeof(void*) == 8) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the same
    EXPECT_EQ(logged(reinterpret_cast<const void*>(uintptr_t{0x12345678ABCDEF})), u"0x12345678ABCDEF");
  }
}

TEST(LogRecordTest, LeavesOutANumberTooLongToShow) {
  // 1e30 would take 31 digits, the point and six decimals, 38 characters in all. Only the number
  // is dropped; the items on both sides of it stay.
  EXPECT_EQ(logged("a", 1e30, "b"), u"ab");
  EXPECT_EQ(logged(-1e23), u"-99999999999999991611392.000000");  // 31 characters still fit.
}

TEST(LogRecordTest, KeepsLongTextWhole) {
  // The lengths lie on both sides of 512 and 1024, where a buffer that grows is most likely to go
  // wrong. Two items of different letters show a part that is lost or swapped: 513 gives 256 times
  // a, then 257 times b.
  for (const size_t length : {511u, 512u, 513u, 1023u, 1024u, 5000u}) {
    SCOPED_TRACE(length);
    const std::string first(length / 2, 'a');
    const std::string second(length - first.size(), 'b');
    const std::u16string text = logged(first, second);
    EXPECT_EQ(text, std::u16string(first.size(), u'a') + std::u16string(second.size(), u'b'));
  }
}

TEST(LogRecordTest, NeedsNoMemoryUpToItsInlineSize) {
  const LogCapture capture;
  // Chosen to reach 511 characters exactly: 494 here, 5 for 12345, 8 for 1.250000 and 4 for true.
  const std::string text(494, 'x');
  const size_t before = test::allocationsOnThisThread();
  {
    LogRecord record(kLogModule, kLogLevel, __FILE__, __LINE__, "Test");
    record << text << 12345u << 1.25 << true;
    // Read while the record is still alive, so that whatever the sink allocates to keep the line
    // is not counted.
    const size_t allocations = test::allocationsOnThisThread() - before;
    EXPECT_EQ(allocations, 0u);
    EXPECT_EQ(record.text().size(), 511u);
  }
}

TEST(LogRecordTest, DisabledRecordFormatsNothingAndStillReachesTheSink) {
  const LogCapture capture(LogLevels::kDisabled);
  const std::string longText(2000, 'x');
  const size_t before = test::allocationsOnThisThread();
  {
    LogRecord record(kLogModule, kLogLevel, "f.cpp", 9, "A::b");
    // The text is far longer than the 511 characters shown to fit without allocating, so a count
    // of zero means that it was not stored at all.
    record << longText << "\xC4\xE3" << LogIp{1} << 1.5;
    const size_t allocations = test::allocationsOnThisThread() - before;
    EXPECT_EQ(allocations, 0u);
    EXPECT_TRUE(record.text().empty());
  }
  const test::CapturedLine line = capture.last();
  EXPECT_EQ(line.module, "Voxtrum");
  EXPECT_EQ(line.file, "f.cpp");
  EXPECT_EQ(line.line, 9);
  EXPECT_EQ(line.function, "A::b");
  EXPECT_EQ(line.text, u"");
}

TEST(AsdkLogTest, JoinsMessageAndItems) {
  const LogCapture capture;
  ASDK_LOG("Started");
  EXPECT_EQ(capture.last().text, u"[audiosdk] Started");
  ASDK_LOG(std::string("Pair"), 1, 2);
  EXPECT_EQ(capture.last().text, u"[audiosdk] Pair 1, 2");
  // Separators go between items whatever these contain, so an item that brings its own comma ends
  // up with two.
  ASDK_LOG(std::string("Joined"), 5u, ", uid:", 7u);
  EXPECT_EQ(capture.last().text, u"[audiosdk] Joined 5, , uid:, 7");
}

TEST(AsdkLogTest, NamesItsHeaderLineByTheCountOfItems) {
  const LogCapture capture;
  ASDK_LOG("0");
  ASDK_LOG(std::string("1"), 1);
  ASDK_LOG(std::string("2"), 1, 2);
  ASDK_LOG(std::string("3"), 1, 2, 3);
  ASDK_LOG(std::string("4"), 1, 2, 3, 4);
  ASDK_LOG(std::string("5"), 1, 2, 3, 4, 5);
  ASDK_LOG(std::string("6"), 1, 2, 3, 4, 5, 6);
  ASDK_LOG(std::string("7"), 1, 2, 3, 4, 5, 6, 7);
  ASDK_LOG(std::string("9"), 1, 2, 3, 4, 5, 6, 7, 8, 9);
  // The line reported depends on how many items follow the message: none gives 10, four give 68.
  // There is no call with eight, so the last entry belongs to nine.
  const uint16_t expected[] = {10, 24, 39, 54, 68, 81, 95, 108, 134};
  const auto lines = capture.lines();
  ASSERT_EQ(lines.size(), std::size(expected));
  for (size_t i = 0; i < lines.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(lines[i].line, expected[i]);
    EXPECT_EQ(lines[i].module, "Voxtrum");
    EXPECT_EQ(lines[i].level, 1);
    EXPECT_EQ(lines[i].function, "ASDK_LOG");
    EXPECT_TRUE(lines[i].file.ends_with("AudioLogCtrl.h")) << lines[i].file;
  }
  EXPECT_EQ(lines.back().text, u"[audiosdk] 9 1, 2, 3, 4, 5, 6, 7, 8, 9");
}

// Numbers, ASCII text and addresses fit the record's own buffer, so a written line takes no memory of its own.
TEST(AsdkLogTest, EnabledLineNeedsNoMemory) {
  // The record begins and ends inside the macro, which leaves no moment to count between the
  // formatting and the delivery. The sink therefore counts its own allocations with the function
  // passed here, and they are subtracted below.
  const LogCapture capture(LogLevels::kEnabled, test::allocationsOnThisThread);
  const size_t before = test::allocationsOnThisThread();
  ASDK_LOG("Joined", 5u, ", uid:", 7u, LogIp{os::ipv4(127, 0, 0, 1)}, -3, 1.5,
           // NOLINTNEXTLINE(performance-no-int-to-ptr): a made-up address, only ever printed
           reinterpret_cast<const void*>(uintptr_t{0x10}));
  const size_t allocations = test::allocationsOnThisThread() - before - capture.sinkAllocations();
  EXPECT_EQ(allocations, 0u);
  EXPECT_EQ(capture.last().text, u"[audiosdk] Joined 5, , uid:, 7, 127.0.0.1, -3, 1.500000, 0x00000010");
}

TEST(AsdkLogTest, DisabledLineFormatsNothing) {
  const LogCapture capture(LogLevels::kDisabled, test::allocationsOnThisThread);
  const std::string longText(2000, 'x');
  const size_t before = test::allocationsOnThisThread();
  ASDK_LOG("Message", longText, "\xC4\xE3", LogIp{1}, 2.5);
  const size_t allocations = test::allocationsOnThisThread() - before - capture.sinkAllocations();
  EXPECT_EQ(allocations, 0u);
  // Four items follow the message, hence 68 as in the table of the test above: the place is
  // reported even when the text is empty.
  EXPECT_EQ(capture.last().line, 68);
  EXPECT_EQ(capture.last().text, u"");
}

TEST(AsdkLogTest, SiblingLinesHaveTheirOwnModuleAndPrefix) {
  const LogCapture capture;
  PLOG("Proxy", 3u, "x");
  const test::CapturedLine line = capture.last();
  EXPECT_EQ(line.module, "Morvane");
  EXPECT_EQ(line.function, "PLOG");
  EXPECT_EQ(line.text, u"[sess] Proxy 3, x");
}

}  // namespace
