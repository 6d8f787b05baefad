/*
 * Checks the layouts of single trace entries, and the helpers that put a key or a count in front
 * of them, against hand-built bytes. Fields of fixed size come first and counted lists last.
 */
#include "protocol/StatisticsTrace.h"

#include "tests/protocol/WireBytes.h"

namespace protocol::session {
namespace {

using wire::expectWire;
using wire::u16;
using wire::u32;
using wire::u8;

TEST(StatisticsTrace, PacketEntryPutsItsListsLast) {
  PacketTrace trace;
  trace.playTime = 0x11;
  trace.lossTime = 0x12;
  trace.reserved = 0x13;
  trace.resendTimes = {0x21};
  trace.recvTimes = {0x31, 0x32};
  trace.recvMasterBits = 0x41;
  trace.recvPlainBits = 0x42;
  // The two state bits combine to 18, sent as a single byte.
  trace.state = kTracePlayed | kTraceLostFlagged;
  trace.jitterTime = 0x5152;
  trace.firstEngineValue = 0x6162;
  const std::string bytes = u32(0x11) + u32(0x12) + u32(0x13) + u8(0x41) + u8(0x42) + u8(18) + u16(0x5152) +
                            u16(0x6162) + u32(1) + u32(0x21) + u32(2) + u32(0x31) + u32(0x32);
  expectWire(trace, bytes);
  // The helper writes the 32-bit key first and leaves the entry's own bytes unchanged.
  EXPECT_EQ(packedTraceEntry(0x01020304, trace), u32(0x01020304) + bytes);
}

TEST(StatisticsTrace, FrameEntriesFollowTheirFields) {
  FrameTrace frame =
      FrameTrace::of(0x11u, 0x12u, 0x13u, 0x14u, uint8_t{kTraceDiscarded}, uint16_t{0x2122}, uint16_t{0x3132});
  expectWire(frame, u32(0x11) + u32(0x12) + u32(0x13) + u32(0x14) + u8(8) + u16(0x2122) + u16(0x3132));

  FramePacketTrace packet;
  packet.resendTimes = {0x11, 0x12};
  packet.recvTimes = {0x21};
  packet.recvMasterBits = 0x31;
  packet.recvMarkedBits = 0x32;
  // State takes four bytes in this entry, against one in PacketTrace and FrameTrace.
  packet.state = 0x33;
  packet.jitterTime = 0x4142;
  packet.firstEngineValue = 0x5152;
  expectWire(packet, u8(0x31) + u8(0x32) + u32(0x33) + u16(0x4142) + u16(0x5152) + u32(2) + u32(0x11) + u32(0x12) +
                         u32(1) + u32(0x21));
  EXPECT_EQ(packedTraceCount(7), u32(7));
}

}  // namespace
}  // namespace protocol::session
