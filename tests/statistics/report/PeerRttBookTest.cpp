/*
 * Checks the round-trip book by calling it directly with two ping forms, without channel or event
 * table. The first form contributes one sum per ping to the sample statistics; the second carries
 * one value per leg, from which the book keeps a best time per speaker, a bounded history and
 * averages per hop position. The receiver passes its own last leg separately with each ping of the
 * second form.
 */
#include <gtest/gtest.h>

#include "statistics/report/PeerRttBook.h"

namespace {

using protocol::session::MeasureValueType;
using protocol::session::PP2pPing2;
using protocol::session::PP2pPing3;

constexpr uint32_t kPid = 5;

PP2pPing2 ping2(uint32_t pid, std::vector<uint32_t> rtts) {
  PP2pPing2 ping;
  ping.pid = pid;
  ping.rtts = std::move(rtts);
  return ping;
}

// Builds a ping whose legs start at hopBase and rise by one address each; uid and seq together
// decide whether two pings are copies of one another.
PP2pPing3 ping3(uint32_t uid, uint32_t seq, std::vector<uint32_t> legs, uint32_t hopBase = 0x0A000000) {
  PP2pPing3 ping;
  ping.pid = kPid;
  ping.uid = uid;
  ping.seq = seq;
  for (size_t i = 0; i < legs.size(); ++i) {
    // The hop address goes into the high 32 bits of the key, and is widened first so that the
    // shift doesn't lose it.
    ping.legs.push_back(MeasureValueType::of((uint64_t{hopBase} + i) << 32, legs[i]));
  }
  return ping;
}

TEST(PeerRttBook, FirstFormSumsTheValuesOfOwnSubChannelOnly) {
  PeerRttBook book;
  book.onPing2(ping2(kPid, {20, 30}), kPid);
  book.onPing2(ping2(kPid + 1, {5}), kPid);
  book.onPing2(ping2(kPid, {}), kPid);
  book.onPing2(ping2(kPid, {10}), kPid);
  // Only {20, 30} and {10} count, as 50 and 10, so the average is 60 / 2 = 30. The foreign pid and
  // the empty ping add no sample.
  EXPECT_EQ(book.getRttSampleCount(), 2U);
  EXPECT_EQ(book.getAvgRtt(), 30U);
  EXPECT_EQ(book.getMinRtt(), 10U);
  EXPECT_EQ(book.getMaxRtt(), 50U);
  EXPECT_EQ(book.getLastRtt(), 0U);
}

TEST(PeerRttBook, FasterCopyOfAPingWinsAndTheOwnLegReplacesTheLast) {
  PeerRttBook book;
  // The third argument takes the place of the last leg: 40 + 80 = 120, then 40 + 50 = 90, which
  // beats it. The third copy gives 40 + 100 = 140, is slower and returns nothing.
  EXPECT_EQ(book.onPing3(ping3(7, 0, {40, 80}), 80), 120U);
  EXPECT_EQ(book.onPing3(ping3(7, 0, {40, 999}), 50), 90U);
  EXPECT_EQ(book.onPing3(ping3(7, 0, {40, 1}), 100), std::nullopt);
  EXPECT_EQ(book.getLastRtt(), 90U);
  EXPECT_EQ(book.getAvgSpeakerRtt(), 90U);
  // One leg: it is the receiver's own.
  EXPECT_EQ(book.onPing3(ping3(8, 0, {1}), 30), 30U);
  std::vector<std::pair<uint32_t, uint32_t>> history;
  book.getRttHistory(history);
  // Four pings, four entries: the slower copy is in the history too, although it returned no
  // value.
  ASSERT_EQ(history.size(), 4U);
  EXPECT_EQ(history.front(), std::make_pair(8U, 30U));
  EXPECT_EQ(book.getAvgSpeakerRtt(), 60U);  // (90 + 30) / 2

  // A slow leg, a foreign flag or no legs change nothing.
  EXPECT_EQ(book.onPing3(ping3(9, 0, {15001, 10}), 10), std::nullopt);
  PP2pPing3 foreign = ping3(9, 1, {10, 10});
  foreign.flag = 0;
  EXPECT_EQ(book.onPing3(foreign, 10), std::nullopt);
  EXPECT_EQ(book.onPing3(ping3(9, 2, {}), 10), std::nullopt);
  book.getRttHistory(history);
  EXPECT_EQ(history.size(), 4U);

  // Clears the speakers' average but keeps the last round trip.
  book.reset();
  EXPECT_EQ(book.getAvgSpeakerRtt(), 0U);
  EXPECT_EQ(book.getLastRtt(), 30U);
}

TEST(PeerRttBook, HistoryKeepsTheLastHundredNewestFirst) {
  PeerRttBook book;
  // Speakers 0 to 100 make 101 entries, one more than the history holds, so speaker 0 drops out.
  for (uint32_t seq = 0; seq < 101; ++seq) book.onPing3(ping3(seq, seq, {seq + 1, 0}), 1);
  std::vector<std::pair<uint32_t, uint32_t>> history;
  book.getRttHistory(history);
  ASSERT_EQ(history.size(), 100U);
  EXPECT_EQ(history.front().first, 100U);
  EXPECT_EQ(history.back().first, 1U);
}

TEST(PeerRttBook, MeasureRecordsCountHopsPerLegPosition) {
  PeerRttBook book;
  book.onPing3(ping3(1, 0, {10, 20}, 0x0A000000), 20);
  book.onPing3(ping3(2, 0, {30, 40, 50}, 0x0B000000), 50);
  book.onPing3(ping3(3, 0, {1, 2, 3, 4}, 0x0C000000), 4);
  book.onPing3(ping3(4, 0, {1, 1, 1, 1, 1}), 1);
  PeerRttBook::TextPairs records;
  book.getRttMeasureRecords(records);
  // Each pair is a count and an average rounded down: (10 + 30 + 1) / 3 = 13 and (20 + 50 + 4) / 3
  // = 24. Middle legs stay apart by path length, 2 and 3 from the four-leg ping and 40 from the
  // three-leg one. The five-leg ping adds to none of them.
  const PeerRttBook::TextPairs expected{
      {"3", "13"},                                        // first legs 10, 30, 1 over three hops
      {"1", "2"},  {"1", "3"}, {"1", "40"}, {"3", "24"},  // last legs 20, 50, 4
  };
  EXPECT_EQ(records, expected);
  // Addresses are in network order: the low byte is the first.
  PeerRttBook::TextPairs legs;
  book.getMaxSpeakerRttDetail(legs);
  // Speaker 2 has the longest round trip, 30 + 40 + 50 = 120, so its legs are the ones listed.
  EXPECT_EQ(legs, (PeerRttBook::TextPairs{{"0.0.0.11", "30"}, {"1.0.0.11", "40"}, {"2.0.0.11", "50"}}));
}

}  // namespace
