/*
 * Checks the detailed audio reports against bytes joined field by field from the little-endian
 * helpers. Each record is filled with distinct values and handed to expectWire, which packs it and
 * reads it back. Nested lists and maps carry their own 32-bit counts, and the discard report is
 * also read in its older, shorter layouts.
 */
#include "protocol/StatisticsDetail.h"

#include "tests/protocol/WireBytes.h"

namespace protocol::session {
namespace {

using wire::expectCutRefused;
using wire::expectWire;
using wire::str16;
using wire::u32;
using wire::u64;
using wire::u8;

TEST(StatisticsDetail, ResendReportListsEntriesBySpeaker) {
  PAudioSplitResendStat stat;
  stat.uid = 0x101;
  stat.sid = 0x102;
  stat.version = "1.2";
  // The second speaker has no entries but is still listed, with a count of 0 behind its uid.
  stat.traces = {{0x201, {"ab", "c"}}, {0x202, {}}};
  const std::string bytes = u32(0x101) + u32(0x102) + str16("1.2") + u32(2) + u32(0x201) + u32(2) + str16("ab") +
                            str16("c") + u32(0x202) + u32(0);
  expectWire(stat, bytes);
  // The prefixes are read as PAudioStat, so that type has to refuse every cut of this layout, even
  // one that falls between two fields.
  expectCutRefused<PAudioStat>(bytes);
}

TEST(StatisticsDetail, DetailTraceCarriesItsStartBeforeTheVersion) {
  PAudioDetailTraceFrame trace;
  trace.uid = 1;
  trace.sid = 2;
  trace.startTime = 3;
  trace.version = "v";
  trace.jitterWords = {4, 5};
  trace.traces = {{6, {"x"}}};
  expectWire(trace,
             u32(1) + u32(2) + u32(3) + str16("v") + u32(2) + u32(4) + u32(5) + u32(1) + u32(6) + u32(1) + str16("x"));
}

TEST(StatisticsDetail, JitterReportNestsEachSpeakersFigures) {
  PAudioJitterBufferStat stat;
  stat.sid = 0x11;
  stat.uid = 0x12;
  stat.version = "j";
  // Indexing creates the speaker's entry, and the reference fills it in place. The u8(0) expected
  // behind the uid is a field this test leaves at its initial value.
  AudioUserJitterInfo& info = stat.users[0x21];
  info.bufferLengthsMs = {0x31, 0x32};
  info.prefetches = {JitterPrefetch::of(0x41, 0x42, 0x43, 0x44)};
  info.adjusts = {JitterAdjust::of(0x51, 0x52, 0x53), JitterAdjust::of(0x54, 0x55, 0x56)};
  const std::string bytes = u32(0x11) + u32(0x12) + str16("j") + u32(1) + u32(0x21) + u8(0) + u32(2) + u32(0x31) +
                            u32(0x32) + u32(1) + u32(0x41) + u32(0x42) + u32(0x43) + u32(0x44) + u32(2) + u32(0x51) +
                            u32(0x52) + u32(0x53) + u32(0x54) + u32(0x55) + u32(0x56);
  expectWire(stat, bytes);
}

TEST(StatisticsDetail, MediaLinkReportGivesMasterThenSlave) {
  // The last map lists 0x0200007F before 7, but 7 is the smaller key and goes out first.
  PAudioMediaLinkStat stat = PAudioMediaLinkStat::of(
      uint8_t{2}, 0x101u, 0x102u, std::string("m"), 0x0100007Fu, 0x201u, 0x0200007Fu, 0x202u, 0x301u, 0x302u, 0x303u,
      0x304u, std::map<uint32_t, uint32_t>{{0x0100007F, 5}}, std::map<uint32_t, uint32_t>{{0x0200007F, 6}, {7, 8}});
  expectWire(stat, u8(2) + u32(0x101) + u32(0x102) + str16("m") + u32(0x0100007F) + u32(0x201) + u32(0x0200007F) +
                       u32(0x202) + u32(0x301) + u32(0x302) + u32(0x303) + u32(0x304) + u32(1) + u32(0x0100007F) +
                       u32(5) + u32(2) + u32(7) + u32(8) + u32(0x0200007F) + u32(6));
  EXPECT_EQ(PAudioMediaLinkStat().type, 2);
}

TEST(StatisticsDetail, DiscardReportReadsTheListsItsTypeHas) {
  // The type is not set here, yet the expected bytes begin with 3: a new record announces the
  // longest of the three layouts.
  PAudioJitterBufferDiscardStat stat;
  stat.sid = 0x11;
  stat.uid = 0x12;
  stat.version = "d";
  stat.byResetLowDelay = 0x21;
  stat.byCleardelayLowDelay = 0x22;
  stat.byResizeJitterLowDelay = 0x23;
  stat.byResetLowLost = 0x24;
  stat.byCleardelayLowLost = 0x25;
  stat.byResizeJitterLowLost = 0x26;
  stat.putGetCounts = {0x31, 0x32, 0x33, 0x34};
  // These figures are 64 bits wide. The first has a non-zero upper half, so cutting it to 32 bits
  // would change the bytes.
  stat.delayFigures = {0x41'00000042, 0x43};
  const std::string head =
      u32(0x11) + u32(0x12) + str16("d") + u32(0x21) + u32(0x22) + u32(0x23) + u32(0x24) + u32(0x25) + u32(0x26);
  const std::string counts = u32(4) + u32(0x31) + u32(0x32) + u32(0x33) + u32(0x34);
  const std::string delays = u32(2) + u64(0x41'00000042) + u64(0x43);
  expectWire(stat, u8(3) + head + counts + delays);

  // An older sender's record ends where its type says, and whatever follows is no part of it.
  struct Case {
    uint8_t type;
    std::string bytes;
    size_t counts, delays;
  };
  // Each input deliberately runs on past the end of its layout. Type 1 stops after the head, so
  // the four counts stay unread; type 2 takes the counts and leaves the delays.
  const Case layouts[] = {{1, u8(1) + head + counts, 0, 0}, {2, u8(2) + head + counts + delays, 4, 0}};
  for (const Case& layout : layouts) {
    // The cast makes a failure print the type as a number, not as a character.
    SCOPED_TRACE(int{layout.type});
    PAudioJitterBufferDiscardStat read;
    tav::Unpack unpack(layout.bytes);
    read.unmarshal(unpack);
    EXPECT_EQ(read.byResizeJitterLowLost, 0x26u);
    EXPECT_EQ(read.putGetCounts.size(), layout.counts);
    EXPECT_EQ(read.delayFigures.size(), layout.delays);
    // Leftover bytes prove that the reader stopped by type and did not take whatever was
    // available.
    EXPECT_FALSE(unpack.empty());
  }
}

}  // namespace
}  // namespace protocol::session
