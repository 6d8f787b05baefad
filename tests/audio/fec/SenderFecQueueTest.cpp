/*
 * Feeds packets with chosen sequence numbers to a SenderFecQueue and checks which add calls hand
 * back a row or column parity, under which tag and with which bytes. The expected bytes come from
 * referenceParity, run over the same packets that packetOf builds from their numbers. Sequence
 * numbers step by 2, so a packet's index is half its number, and that index decides its matrix,
 * row and column.
 */
#include "audio/fec/SenderFecQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/audio/fec/ReferenceParity.h"

namespace {

// A packet whose bytes tell its seq, of a length that varies with it.
std::string packetOf(uint32_t seq) { return std::string(3 + seq % 7, static_cast<char>('a' + seq % 26)); }

std::vector<std::string> packetsOf(std::initializer_list<uint32_t> seqs) {
  std::vector<std::string> packets;
  for (uint32_t seq : seqs) packets.push_back(packetOf(seq));
  return packets;
}

TEST(SenderFecQueue, MakesNothingUntilItHasAShape) {
  SenderFecQueue queue;
  EXPECT_FALSE(queue.active());
  const FecParityOutput out = queue.add(0, "packet");
  EXPECT_EQ(out.rowTag, 0u);
  EXPECT_TRUE(out.rowParity.empty());
  EXPECT_TRUE(out.colParity.empty());

  // No side may be 0, nor too large to be told to a receiver.
  for (const auto& [rows, cols] : {std::pair<uint16_t, uint16_t>{0, 3}, {2, 0}, {8, 2}, {2, 8}}) {
    // One queue goes through all four shapes, so a refused shape must also leave it inactive for
    // the next.
    queue.setGeometry(rows, cols);
    EXPECT_FALSE(queue.active()) << rows << "x" << cols;
    // Twenty packets, more than the 16 places of an 8 by 2 matrix, so a shape wrongly accepted
    // would complete lines and show up here.
    for (uint32_t seq = 0; seq < 40; seq += 2) {
      const FecParityOutput none = queue.add(seq, packetOf(seq));
      EXPECT_TRUE(none.rowParity.empty() && none.colParity.empty());
    }
  }
}

TEST(SenderFecQueue, CompletedRowsAndColumnsGiveTheirParityTaggedByTheLastSeq) {
  SenderFecQueue queue;
  queue.setGeometry(2, 3);
  ASSERT_TRUE(queue.active());
  struct Expect {
    uint32_t rowTag, colTag;
    std::vector<std::string> row, col;
  };
  // Indices 6 to 11 fill the matrix of base 6: rows {12,14,16} {18,20,22}, columns {12,18} {14,20} {16,22}.
  const std::vector<std::pair<uint32_t, Expect>> steps = {
      {12, {}},
      {14, {}},
      {16, {16, 0, packetsOf({12, 14, 16}), {}}},
      {18, {0, 18, {}, packetsOf({12, 18})}},
      {20, {0, 20, {}, packetsOf({14, 20})}},
      {22, {22, 22, packetsOf({18, 20, 22}), packetsOf({16, 22})}},
  };
  // The order matters, as the queue gathers state from step to step. 22 ends both its row and its
  // column, so that one call returns two parities.
  for (const auto& [seq, expect] : steps) {
    SCOPED_TRACE(seq);
    const FecParityOutput out = queue.add(seq, packetOf(seq));
    EXPECT_EQ(out.rowTag, expect.rowTag);
    EXPECT_EQ(out.colTag, expect.colTag);
    // Members differ in length, so padding is tested too: packets 12, 14 and 16 have 8, 3 and 5
    // bytes, giving a parity of 2 + 8 = 10 bytes.
    EXPECT_EQ(out.rowParity, expect.row.empty() ? std::string() : referenceParity(expect.row));
    EXPECT_EQ(out.colParity, expect.col.empty() ? std::string() : referenceParity(expect.col));
  }
}

TEST(SenderFecQueue, ALineOfOneIsNeverProtected) {
  for (const auto& [rows, cols] : {std::pair<uint16_t, uint16_t>{1, 4}, {4, 1}, {1, 1}}) {
    SenderFecQueue queue;
    queue.setGeometry(rows, cols);
    uint32_t rowParities = 0, colParities = 0;
    for (uint32_t seq = 0; seq < 64; seq += 2) {
      const FecParityOutput out = queue.add(seq, packetOf(seq));
      rowParities += !out.rowParity.empty();
      colParities += !out.colParity.empty();
    }
    SCOPED_TRACE(testing::Message() << rows << "x" << cols);
    // The loop sends 32 packets, so 1x4 gives 32 / 4 = 8 row parities and no column ones, and 4x1
    // the reverse.
    EXPECT_EQ(rowParities, cols > 1 ? 32u / cols : 0u);
    EXPECT_EQ(colParities, rows > 1 ? 32u / rows : 0u);
  }
}

TEST(SenderFecQueue, APacketCountsOnceAndACompletedLineKeepsItsParity) {
  SenderFecQueue queue;
  queue.setGeometry(2, 2);
  queue.add(0, packetOf(0));
  EXPECT_TRUE(queue.add(0, packetOf(0)).rowParity.empty());  // Again: still one member of two.
  const std::string parity(queue.add(2, packetOf(2)).rowParity);
  EXPECT_EQ(parity, referenceParity(packetsOf({0, 2})));
  // Adding the completing packet again must neither XOR it back out nor withhold the result.
  const FecParityOutput again = queue.add(2, packetOf(2));
  EXPECT_EQ(again.rowTag, 2u);
  EXPECT_EQ(again.rowParity, parity);
}

TEST(SenderFecQueue, TheNextMatrixStartsAfreshInTheOneBlock) {
  SenderFecQueue queue;
  queue.setGeometry(2, 2);
  queue.add(0, packetOf(0));
  // Number 8 is index 4, the first place of the second 2x2 matrix, so 8 and 10 form its first row.
  queue.add(8, packetOf(8));  // Base 4: the block of base 0 is reset.
  FecParityOutput out = queue.add(10, packetOf(10));
  EXPECT_EQ(out.rowTag, 10u);
  EXPECT_EQ(out.rowParity, referenceParity(packetsOf({8, 10})));
  // A late packet of the old matrix takes the block back, empty.
  EXPECT_TRUE(queue.add(2, packetOf(2)).rowParity.empty());
}

TEST(SenderFecQueue, ANewShapeForgetsEveryParity) {
  SenderFecQueue queue;
  queue.setGeometry(2, 2);
  queue.add(0, packetOf(0));
  // Setting even the same shape drops packet 0; had it been kept, 2 would complete the row {0, 2}.
  queue.setGeometry(2, 2);
  EXPECT_TRUE(queue.add(2, packetOf(2)).rowParity.empty());
  queue.setGeometry(1, 3);
  // Index 6 is a multiple of 3, so 12, 14 and 16 fill exactly one 1x3 matrix.
  queue.add(12, packetOf(12));
  queue.add(14, packetOf(14));
  const FecParityOutput out = queue.add(16, packetOf(16));
  EXPECT_EQ(out.rowTag, 16u);
  EXPECT_EQ(out.rowParity, referenceParity(packetsOf({12, 14, 16})));
  EXPECT_TRUE(out.colParity.empty());
}

}  // namespace
