#include "audio/fec/ReceiverFecCache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "audio/fec/SenderFecQueue.h"
#include "protocol/Voice.h"
#include "tests/audio/fec/ReferenceParity.h"
#include "tests/support/LogCapture.h"

namespace {

using protocol::session::PVoiceFecData;
using Kind = PVoiceFecData::Kind;

constexpr uint32_t kUid = 7001;
constexpr uint32_t kNow = 1000;
// The smallest parity there is: a length field and one byte.
const std::string kTinyParity("\x00\x01x", 3);

PVoiceFecData datum(Kind kind, uint32_t rows, uint32_t cols, uint32_t tag, std::string parity, uint32_t uid = kUid,
                    bool reset = false) {
  PVoiceFecData out;
  out.reset = reset;
  out.kind = kind;
  out.rows = rows;
  out.cols = cols;
  out.tag = tag;
  out.uid = uid;
  out.parity = std::move(parity);
  return out;
}

// Opens a speaker's queue with a parity of the matrix at index 0, so that matrices from the next one on rebuild.
void open(ReceiverFecCache& cache, uint32_t rows, uint32_t cols, uint32_t uid = kUid) {
  cache.onFecData(datum(Kind::kRow, rows, cols, 0, kTinyParity, uid), kNow);
}

std::vector<std::string> copies(std::span<const std::string_view> rebuilt) { return {rebuilt.begin(), rebuilt.end()}; }

// One speaker's matrix of packets with distinct bytes and lengths, and its parities worked out from the definition.
struct Matrix {
  uint32_t rows, cols, base;
  std::vector<std::string> packets;

  Matrix(uint32_t rows_, uint32_t cols_, uint32_t base_, uint32_t seed) : rows(rows_), cols(cols_), base(base_) {
    std::mt19937 random(seed);
    for (uint32_t p = 0; p < rows * cols; ++p) {
      std::string packet(4 + random() % 20, '\0');
      for (char& byte : packet) byte = static_cast<char>(random());
      packet[0] = static_cast<char>(p);  // Distinct, whatever the draw.
      packets.push_back(std::move(packet));
    }
  }

  uint32_t seq(uint32_t position) const { return (base + position) * 2; }

  std::vector<uint32_t> line(Kind kind, uint32_t index) const {
    std::vector<uint32_t> positions;
    if (kind == Kind::kRow) {
      for (uint32_t c = 0; c < cols; ++c) positions.push_back(index * cols + c);
    } else {
      for (uint32_t r = 0; r < rows; ++r) positions.push_back(r * cols + index);
    }
    return positions;
  }

  PVoiceFecData parity(Kind kind, uint32_t index) const {
    std::vector<std::string> members;
    for (uint32_t p : line(kind, index)) members.push_back(packets[p]);
    return datum(kind, rows, cols, seq(line(kind, index).back()), referenceParity(members));
  }

  // Which position these bytes are, or -1.
  int find(std::string_view bytes) const {
    const auto it = std::find(packets.begin(), packets.end(), bytes);
    return it == packets.end() ? -1 : static_cast<int>(it - packets.begin());
  }
};

// What row-and-column recovery can rebuild, found by peeling until nothing changes.
std::set<uint32_t> recoverable(const Matrix& m, const std::vector<bool>& have, const std::vector<bool>& rowParity,
                               const std::vector<bool>& colParity) {
  std::vector<bool> known = have;
  for (bool changed = true; changed;) {
    changed = false;
    for (const Kind kind : {Kind::kRow, Kind::kColumn}) {
      const uint32_t lines = kind == Kind::kRow ? m.rows : m.cols;
      const uint32_t length = kind == Kind::kRow ? m.cols : m.rows;
      for (uint32_t i = 0; i < lines; ++i) {
        if (length < 2 || !(kind == Kind::kRow ? rowParity[i] : colParity[i])) continue;
        std::vector<uint32_t> unknown;
        for (uint32_t p : m.line(kind, i)) {
          if (!known[p]) unknown.push_back(p);
        }
        if (unknown.size() == 1) {
          known[unknown[0]] = true;
          changed = true;
        }
      }
    }
  }
  std::set<uint32_t> rebuilt;
  for (uint32_t p = 0; p < known.size(); ++p) {
    if (known[p] && !have[p]) rebuilt.insert(p);
  }
  return rebuilt;
}

// Every loss pattern of a 2x3 matrix and its five parities, delivered in three orders: each rebuilds exactly what
// row-and-column recovery can, each packet once and byte for byte.
TEST(ReceiverFecCache, RebuildsExactlyWhatRowsAndColumnsAllowUnderEveryLoss) {
  const Matrix m(2, 3, 6, 42);
  const Matrix before(2, 3, 0, 43);
  struct Item {
    bool parity;
    Kind kind;
    uint32_t index;  // Position, or line.
    uint32_t bit;    // Its place in the pattern.
  };
  // The order in which the speaker sends them: each parity right after the packet that completes its line.
  const std::vector<Item> sendOrder = {
      {false, Kind::kRow, 0, 0}, {false, Kind::kRow, 1, 1},   {false, Kind::kRow, 2, 2},    {true, Kind::kRow, 0, 3},
      {false, Kind::kRow, 3, 4}, {true, Kind::kColumn, 0, 5}, {false, Kind::kRow, 4, 6},    {true, Kind::kColumn, 1, 7},
      {false, Kind::kRow, 5, 8}, {true, Kind::kRow, 1, 9},    {true, Kind::kColumn, 2, 10},
  };
  const std::vector<Item> paritiesFirst = [&] {
    std::vector<Item> items = sendOrder;
    std::stable_partition(items.begin(), items.end(), [](const Item& item) { return item.parity; });
    return items;
  }();
  const std::vector<Item> reversed(sendOrder.rbegin(), sendOrder.rend());

  const uint32_t patterns = 1u << sendOrder.size();
  for (uint32_t received = 0; received < patterns; ++received) {
    std::vector<bool> have(6), rowParity(2), colParity(3);
    for (const Item& item : sendOrder) {
      const bool arrives = (received >> item.bit & 1) != 0;
      if (!item.parity) {
        have[item.index] = arrives;
      } else {
        (item.kind == Kind::kRow ? rowParity : colParity)[item.index] = arrives;
      }
    }
    const std::set<uint32_t> expected = recoverable(m, have, rowParity, colParity);

    const std::vector<Item>* orders[] = {&sendOrder, &paritiesFirst, &reversed};
    for (size_t o = 0; o < std::size(orders); ++o) {
      const std::vector<Item>* order = orders[o];
      SCOPED_TRACE(testing::Message() << "pattern " << received << " order " << o);
      ReceiverFecCache cache;
      // The speaker's queue exists already, from the matrix before.
      cache.onFecData(before.parity(Kind::kRow, 0), kNow);
      ASSERT_TRUE(cache.hasUser(kUid));

      // A packet may be rebuilt before it would have arrived, but never after, and never twice.
      std::vector<bool> present(6);
      const auto collect = [&](std::span<const std::string_view> out) {
        for (std::string_view bytes : out) {
          const int position = m.find(bytes);
          ASSERT_GE(position, 0) << "rebuilt bytes that were never sent";
          EXPECT_FALSE(present[position]) << "rebuilt " << position << " again";
          present[position] = true;
        }
      };
      for (const Item& item : *order) {
        if ((received >> item.bit & 1) == 0) continue;
        if (item.parity) {
          collect(cache.onFecData(m.parity(item.kind, item.index), kNow).rebuilt);
        } else {
          collect(cache.onData(kUid, m.seq(item.index), m.packets[item.index]));
          present[item.index] = true;
        }
      }
      for (uint32_t p = 0; p < 6; ++p) EXPECT_EQ(present[p], have[p] || expected.contains(p)) << "position " << p;
    }
  }
}

TEST(ReceiverFecCache, ALossRebuiltFromItsColumnCompletesItsRowInTurn) {
  const Matrix m(2, 3, 6, 5);
  ReceiverFecCache cache;
  open(cache, 2, 3);
  // Row 0 lacks positions 0 and 1; column 0 lacks only position 0.
  EXPECT_TRUE(cache.onFecData(m.parity(Kind::kRow, 0), kNow).rebuilt.empty());
  for (uint32_t p : {2u, 3u, 4u, 5u}) EXPECT_TRUE(cache.onData(kUid, m.seq(p), m.packets[p]).empty());
  const auto out = copies(cache.onFecData(m.parity(Kind::kColumn, 0), kNow).rebuilt);
  EXPECT_EQ(out, (std::vector<std::string>{m.packets[0], m.packets[1]}));
}

TEST(ReceiverFecCache, AChainRunsAcrossTheWholeMatrix) {
  // A staircase of losses in a 3x3 matrix: each rebuild opens the next line, alternating row and column.
  const Matrix m(3, 3, 9, 11);
  ReceiverFecCache cache;
  open(cache, 3, 3);
  for (const auto& [kind, line] : {std::pair{Kind::kColumn, 0u}, {Kind::kRow, 1u}, {Kind::kColumn, 1u}}) {
    EXPECT_TRUE(cache.onFecData(m.parity(kind, line), kNow).rebuilt.empty());
  }
  // Lost: 0, 3, 4, 7. Row 1 lacks 3 and 4; column 0 lacks 0 and 3; column 1 lacks 4 and 7.
  for (uint32_t p : {1u, 2u, 5u, 6u, 8u}) EXPECT_TRUE(cache.onData(kUid, m.seq(p), m.packets[p]).empty());
  // Row 0 gives 0; column 0 then 3; row 1 then 4; column 1 then 7.
  const auto out = copies(cache.onFecData(m.parity(Kind::kRow, 0), kNow).rebuilt);
  EXPECT_EQ(out, (std::vector<std::string>{m.packets[0], m.packets[3], m.packets[4], m.packets[7]}));
}

TEST(ReceiverFecCache, APacketIsRebuiltOnceAndItsLateArrivalChangesNothing) {
  const Matrix m(2, 2, 4, 9);
  ReceiverFecCache cache;
  open(cache, 2, 2);
  cache.onFecData(m.parity(Kind::kRow, 1), kNow);
  EXPECT_TRUE(cache.onData(kUid, m.seq(0), m.packets[0]).empty());
  EXPECT_EQ(copies(cache.onFecData(m.parity(Kind::kRow, 0), kNow).rebuilt), std::vector<std::string>{m.packets[1]});
  EXPECT_TRUE(cache.onFecData(m.parity(Kind::kRow, 0), kNow).rebuilt.empty());
  EXPECT_TRUE(cache.onData(kUid, m.seq(1), m.packets[1]).empty());
  // A different copy arriving late does not replace the rebuilt one, from which column 1 and then row 1 rebuild.
  EXPECT_TRUE(cache.onData(kUid, m.seq(1), "not the packet").empty());
  EXPECT_EQ(copies(cache.onFecData(m.parity(Kind::kColumn, 1), kNow).rebuilt),
            (std::vector<std::string>{m.packets[3], m.packets[2]}));
}

TEST(ReceiverFecCache, AParityThatExtractsToNothingRebuildsNothing) {
  // Row 0 and column 0 of a 2x2 matrix both claim that position 0 has no bytes: trying one would try the other again,
  // so this must simply find nothing.
  const Matrix m(2, 2, 0, 3);
  ReceiverFecCache cache;
  cache.onFecData(datum(Kind::kRow, 2, 2, m.seq(1), referenceParity({m.packets[1]})), kNow);
  cache.onFecData(datum(Kind::kColumn, 2, 2, m.seq(2), referenceParity({m.packets[2]})), kNow);
  EXPECT_TRUE(cache.onData(kUid, m.seq(1), m.packets[1]).empty());
  EXPECT_TRUE(cache.onData(kUid, m.seq(2), m.packets[2]).empty());
  // The place stays free for the packet itself, and the matrix goes on working.
  EXPECT_TRUE(cache.onData(kUid, m.seq(0), m.packets[0]).empty());
  EXPECT_EQ(copies(cache.onFecData(m.parity(Kind::kRow, 1), kNow).rebuilt), std::vector<std::string>{m.packets[3]});
}

TEST(ReceiverFecCache, ParityThatDoesNotHoldIsRefusedWithItsLogLine) {
  test::LogCapture log;
  const Matrix m(1, 2, 2, 1);
  ReceiverFecCache cache;
  EXPECT_TRUE(cache.onFecData(datum(Kind::kRow, 1, 2, 0, std::string("\x00\x04", 2)), kNow).rebuilt.empty());
  EXPECT_EQ(log.count("[ReceiverFECBlock::onFecData] FEC data is too small."), 1u);
  EXPECT_TRUE(cache.hasUser(kUid));

  // A length in front larger than the parity: nothing is rebuilt, and the place stays free.
  EXPECT_TRUE(cache.onData(kUid, m.seq(0), m.packets[0]).empty());
  const std::string overlong =
      std::string("\x7F\x00", 2) + std::string(m.parity(Kind::kRow, 0).parity.view().substr(2));
  EXPECT_TRUE(cache.onFecData(datum(Kind::kRow, 1, 2, m.seq(1), overlong), kNow).rebuilt.empty());
  EXPECT_EQ(log.count("[FEC] Not enough data when extracting from FEC."), 1u);
  EXPECT_EQ(copies(cache.onFecData(m.parity(Kind::kRow, 0), kNow).rebuilt), std::vector<std::string>{m.packets[1]});
}

TEST(ReceiverFecCache, PacketsBeforeASpeakersFirstParityAreNotKept) {
  const Matrix m(1, 3, 0, 2);
  ReceiverFecCache cache;
  EXPECT_TRUE(cache.onData(kUid, m.seq(0), m.packets[0]).empty());
  EXPECT_TRUE(cache.onData(kUid, m.seq(1), m.packets[1]).empty());
  EXPECT_FALSE(cache.hasUser(kUid));
  EXPECT_TRUE(cache.onFecData(m.parity(Kind::kRow, 0), kNow).rebuilt.empty());
  EXPECT_TRUE(cache.hasUser(kUid));
  // From here on they are, but the row's first place is not rebuilt: its packet came before, and was played.
  EXPECT_TRUE(cache.onData(kUid, m.seq(1), m.packets[1]).empty());
  EXPECT_TRUE(cache.onData(kUid, m.seq(2), m.packets[2]).empty());
  // The next matrix is whole in the queue's view and rebuilds as usual.
  const Matrix next(1, 3, 3, 12);
  EXPECT_TRUE(cache.onData(kUid, next.seq(0), next.packets[0]).empty());
  EXPECT_TRUE(cache.onData(kUid, next.seq(2), next.packets[2]).empty());
  EXPECT_EQ(copies(cache.onFecData(next.parity(Kind::kRow, 0), kNow).rebuilt),
            std::vector<std::string>{next.packets[1]});
}

TEST(ReceiverFecCache, ADatumWithoutAShapeIsDropped) {
  ReceiverFecCache cache;
  EXPECT_TRUE(cache.onFecData(datum(Kind::kRow, 0, 3, 4, kTinyParity), kNow).rebuilt.empty());
  EXPECT_TRUE(cache.onFecData(datum(Kind::kRow, 2, 0, 4, kTinyParity), kNow).rebuilt.empty());
  EXPECT_TRUE(cache.onFecData(datum(Kind::kRow, 9, 2, 4, kTinyParity), kNow).rebuilt.empty());
  // One past the largest side that three bits carry, either way.
  EXPECT_TRUE(cache.onFecData(datum(Kind::kRow, 8, 2, 4, kTinyParity), kNow).rebuilt.empty());
  EXPECT_TRUE(cache.onFecData(datum(Kind::kColumn, 2, 8, 4, kTinyParity), kNow).rebuilt.empty());
  EXPECT_FALSE(cache.hasUser(kUid));
}

TEST(ReceiverFecCache, TheLargestMatrixRebuildsFromTheSendersParity) {
  // Seven by seven, the largest shape there is: the sender makes every parity, and the receiver, missing the
  // diagonal, rebuilds one packet per row and leaves the columns nothing to do.
  constexpr uint32_t kSide = PVoiceFecData::kMaxSide, kBase = kSide * kSide;
  SenderFecQueue sender;
  sender.setGeometry(kSide, kSide);
  ReceiverFecCache cache;
  open(cache, kSide, kSide);
  const Matrix m(kSide, kSide, kBase, 77);
  std::vector<PVoiceFecData> parities;
  std::vector<uint32_t> rowTags, colTags;
  for (uint32_t p = 0; p < kBase; ++p) {
    const FecParityOutput out = sender.add(m.seq(p), m.packets[p]);
    if (!out.rowParity.empty()) {
      rowTags.push_back(out.rowTag);
      parities.push_back(datum(Kind::kRow, kSide, kSide, out.rowTag, std::string(out.rowParity)));
    }
    if (!out.colParity.empty()) {
      colTags.push_back(out.colTag);
      parities.push_back(datum(Kind::kColumn, kSide, kSide, out.colTag, std::string(out.colParity)));
    }
    if (p % (kSide + 1) != 0) {
      EXPECT_TRUE(cache.onData(kUid, m.seq(p), m.packets[p]).empty());
    }
  }
  std::vector<uint32_t> expectedRowTags, expectedColTags;
  for (uint32_t line = 0; line < kSide; ++line) {
    expectedRowTags.push_back(m.seq(m.line(Kind::kRow, line).back()));
    expectedColTags.push_back(m.seq(m.line(Kind::kColumn, line).back()));
  }
  EXPECT_EQ(rowTags, expectedRowTags);
  EXPECT_EQ(colTags, expectedColTags);

  std::vector<std::string> rebuilt, expected;
  for (const PVoiceFecData& parity : parities) {
    for (const std::string& packet : copies(cache.onFecData(parity, kNow).rebuilt)) rebuilt.push_back(packet);
  }
  for (size_t r = 0; r < kSide; ++r) expected.push_back(m.packets[r * (kSide + 1)]);
  EXPECT_EQ(rebuilt, expected);
}

TEST(ReceiverFecCache, ThreeMatricesStayOpenUnderReorderingAndAFourthGivesUpTheOldest) {
  // Three matrices of one row each, their packets interleaved and each missing one, their parities late and in
  // reverse order: all three rebuild. A packet of a fourth matrix before those parities takes the block of the
  // lowest matrix, whichever came last, so only the other two rebuild.
  struct Case {
    bool fourth;
    std::vector<uint32_t> rebuiltFrom;  // which of the three matrices, in the order of their parities
  };
  for (const Case& c : {Case{false, {2, 1, 0}}, Case{true, {2, 1}}}) {
    SCOPED_TRACE(c.fourth ? "with a fourth" : "three");
    ReceiverFecCache cache;
    open(cache, 1, 3);
    const std::vector<Matrix> matrices = {Matrix(1, 3, 3, 31), Matrix(1, 3, 6, 32), Matrix(1, 3, 9, 33)};
    const uint32_t lost[] = {1, 0, 2};
    for (uint32_t p = 0; p < 3; ++p) {
      for (size_t i = 0; i < matrices.size(); ++i) {
        if (p != lost[i]) {
          EXPECT_TRUE(cache.onData(kUid, matrices[i].seq(p), matrices[i].packets[p]).empty());
        }
      }
    }
    if (c.fourth) {
      const Matrix next(1, 3, 12, 34);
      EXPECT_TRUE(cache.onData(kUid, next.seq(0), next.packets[0]).empty());
    }
    std::vector<std::string> rebuilt, expected;
    for (size_t i = matrices.size(); i-- > 0;) {
      for (const std::string& packet : copies(cache.onFecData(matrices[i].parity(Kind::kRow, 0), kNow).rebuilt))
        rebuilt.push_back(packet);
    }
    for (uint32_t i : c.rebuiltFrom) expected.push_back(matrices[i].packets[lost[i]]);
    EXPECT_EQ(rebuilt, expected);
  }
}

TEST(ReceiverFecCache, AResetOrANewShapeForgetsTheSpeakersMatrices) {
  const Matrix m(2, 2, 4, 8);
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset);
    ReceiverFecCache cache;
    open(cache, 2, 2);
    cache.onFecData(m.parity(Kind::kColumn, 1), kNow);
    cache.onData(kUid, m.seq(0), m.packets[0]);
    PVoiceFecData row = m.parity(Kind::kRow, 0);
    if (reset) {
      row.reset = true;
    } else {
      // The same bytes said to belong to a 2x2 matrix again, after a 1x2 one came between.
      cache.onFecData(datum(Kind::kRow, 1, 2, 6, kTinyParity), kNow);
    }
    EXPECT_TRUE(cache.onFecData(row, kNow).rebuilt.empty()) << "packet 0 should be forgotten";
    // The queue opens anew at that parity: packet 1 may have come while it was forgotten, so it is not rebuilt.
    EXPECT_TRUE(cache.onData(kUid, m.seq(0), m.packets[0]).empty());
  }
}

TEST(ReceiverFecCache, SkipTellsOfParityMissingBetween) {
  const Matrix m(2, 3, 0, 4);
  ReceiverFecCache cache;
  // Tags by index: row 0 is 2, row 1 is 5, column 0 is 3.
  EXPECT_FALSE(cache.onFecData(m.parity(Kind::kRow, 0), kNow).skip);
  EXPECT_TRUE(cache.onFecData(m.parity(Kind::kRow, 1), kNow).skip);
  EXPECT_FALSE(cache.onFecData(m.parity(Kind::kColumn, 0), kNow).skip);
  EXPECT_FALSE(cache.onFecData(m.parity(Kind::kColumn, 2), kNow).skip);  // Index 5 again.
}

TEST(ReceiverFecCache, SpeakersAreKeptApart) {
  const Matrix a(1, 2, 2, 20), b(1, 2, 2, 21);
  ReceiverFecCache cache;
  open(cache, 1, 2);
  open(cache, 1, 2, kUid + 1);
  cache.onFecData(a.parity(Kind::kRow, 0), kNow);
  PVoiceFecData other = b.parity(Kind::kRow, 0);
  other.uid = kUid + 1;
  cache.onFecData(other, kNow);
  EXPECT_EQ(copies(cache.onData(kUid + 1, b.seq(0), b.packets[0])), std::vector<std::string>{b.packets[1]});
  EXPECT_EQ(copies(cache.onData(kUid, a.seq(1), a.packets[1])), std::vector<std::string>{a.packets[0]});
}

TEST(ReceiverFecCache, QueuesOlderThanTheirLifetimeGoWhenANewSpeakerAppearsAcrossTheClocksWrap) {
  const auto parityOf = [](uint32_t uid) { return datum(Kind::kRow, 1, 2, 2, kTinyParity, uid); };
  struct Case {
    uint32_t created, now;
    bool kept;
  };
  const Case cases[] = {
      {0xFFFFFF00, 0xFFFFFFF0, true},         // 240 ms, though created + 300 wraps past now.
      {0xFFFFFFF0, 0x00000050, true},         // 96 ms across the wrap.
      {0xFFFFFFF0, 0xFFFFFFF0 + 300, true},   // Exactly the lifetime.
      {0xFFFFFFF0, 0xFFFFFFF0 + 301, false},  // Just past it, across the wrap.
      {0xFFFFFE00, 0x00000200, false},        // 1024 ms across the wrap.
      {100, 400, true},
      {100, 401, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.created << " " << c.now);
    ReceiverFecCache cache;
    cache.onFecData(parityOf(1), c.created);
    // The speaker's own parity does not sweep: only a new speaker's first one does.
    cache.onFecData(parityOf(1), c.now);
    EXPECT_TRUE(cache.hasUser(1));
    cache.onFecData(parityOf(2), c.now);
    EXPECT_EQ(cache.hasUser(1), c.kept);
    EXPECT_TRUE(cache.hasUser(2));
  }
}

// The sender's parity records, as they go out, rebuild the receiver's losses over a long stream.
TEST(ReceiverFecCache, RebuildsFromTheSendersOwnParity) {
  SenderFecQueue sender;
  sender.setGeometry(3, 4);
  ReceiverFecCache cache;
  cache.onFecData(datum(Kind::kRow, 3, 4, 0, kTinyParity), kNow);  // The speaker's queue, from earlier parity.
  std::mt19937 random(99);
  uint32_t lost = 0, rebuiltCount = 0;
  std::vector<std::string> sent;
  std::set<std::string> missing;
  const auto check = [&](std::span<const std::string_view> out) {
    for (std::string_view bytes : out) {
      ASSERT_EQ(missing.erase(std::string(bytes)), 1u) << "rebuilt a packet that was not lost";
      ++rebuiltCount;
    }
  };
  for (uint32_t seq = 24; seq < 24 + 2 * 12 * 50; seq += 2) {
    std::string packet = "voice " + std::to_string(seq) + std::string(random() % 30, 'x');
    const FecParityOutput out = sender.add(seq, packet);
    if (random() % 6 == 0) {
      ++lost;
      missing.insert(packet);
    } else {
      check(cache.onData(kUid, seq, packet));
    }
    for (const auto& [kind, tag, parity] :
         {std::tuple{Kind::kRow, out.rowTag, out.rowParity}, std::tuple{Kind::kColumn, out.colTag, out.colParity}}) {
      if (!parity.empty() && random() % 10 != 0)
        check(cache.onFecData(datum(kind, 3, 4, tag, std::string(parity)), kNow).rebuilt);
    }
  }
  EXPECT_GT(lost, 50u);
  // Most losses are single in their row or column; a few are beyond repair.
  EXPECT_GT(rebuiltCount, lost * 3 / 4);
}

}  // namespace
