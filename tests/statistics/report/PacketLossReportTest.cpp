/*
 * Feeds play, loss, parity and frame events to the trace books and a PacketLossReport, then lets
 * ticks close the periods and compares the records at the fake host. Thirty ticks make one
 * five-minute snapshot and ninety make the fifteen-minute period that sends, so the tick numbers
 * have to run on from call to call within a test.
 */
#include <gtest/gtest.h>

#include "FakeStatChannel.h"
#include "statistics/report/PacketLossReport.h"
#include "statistics/trace/FrameTraceBook.h"
#include "statistics/trace/PacketTraceBook.h"

namespace {

using protocol::session::PFrameLBRStat;
using protocol::session::PPkgFecStat;
using protocol::session::PPkgLossDistr2;
using report_test::FakeStatChannel;

constexpr uint32_t kSpeaker = 9;

class PacketLossFixture : public ::testing::Test {
 protected:
  PacketLossFixture() {
    packets.subscribe(signals);
    frames.subscribe(signals);
    report.subscribe(signals);
  }

  void play(uint32_t seq) {
    AudioEventMessage_PlayPacket message;
    message.uid = kSpeaker;
    message.seq = seq;
    signals.emit(message);
  }
  void lose(uint32_t seq) {
    AudioEventMessage_LossPacket message;
    message.uid = kSpeaker;
    message.seq = seq;
    signals.emit(message);
  }
  void ticks(uint32_t from, uint32_t to) {
    for (uint32_t n = from; n <= to; ++n) signals.emit(AudioEventMessage_TimeOut{.tick = n});
  }

  FakeStatChannel channel;
  AudioEventSignalTable signals;
  PacketTraceBook packets;
  FrameTraceBook frames;
  // Initialised after the channel and books that it refers to, and destroyed before them.
  PacketLossReport report{channel, packets, frames};
};

TEST_F(PacketLossFixture, LossRunsOfFifteenMinutesReachTheHostAsSnapshots) {
  // First five minutes: plays 2, 4; losses 6, 8 (one run of 2, right after a play), 12 (a run of 1), then 57 in a
  // row, which count as one run of 40.
  play(2);
  play(4);
  lose(6);
  lose(8);
  lose(12);
  // Sequence numbers 100 to 212 in steps of 2, the distance between neighbouring packets, so that
  // all 57 losses join into one run.
  for (uint32_t seq = 100; seq < 100 + 57 * 2; seq += 2) lose(seq);
  ticks(1, 30);
  // Next five minutes: a loss right after the boundary starts a run of its own.
  lose(300);
  ticks(31, 90);

  const auto sent = channel.hostRecords<PPkgLossDistr2>();
  // One record carries the whole period; its third five minutes had no voice and add no snapshot
  // to the list below.
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].uid, 11U);
  EXPECT_EQ(sent[0].ispType, 3U);
  // The total 62 is 2 plays plus 60 losses (2 + 1 + 57). Only loss 6 directly follows a play. The
  // number of run pairs comes before the pairs, and each pair is the run length less one and how
  // often it occurred, so the capped run of 40 reads 39, 1. The codec 5 is the fake channel's
  // fixed answer.
  const std::vector<uint32_t> expected{
      // speakers, uid, total, lost, after play, codec, 0, runs: (0 -> 1), (1 -> 1), (39 -> 1)
      1, kSpeaker, 62, 60, 1, 5, 0, 3, 0, 1, 1, 1, 39, 1,
      // the second snapshot: one loss, one run of 1
      1, kSpeaker, 1, 1, 0, 5, 0, 1, 0, 1};
  EXPECT_EQ(sent[0].packetLossDistr, expected);
  EXPECT_TRUE(sent[0].frameLossDistr.empty());
}

TEST_F(PacketLossFixture, PacketStepIsTwoAndFrameStepIsOne) {
  // The same numbers 10 and 11 are lost as packets and as frames. For packets they aren't
  // neighbours, giving two runs of 1 (pair 0, 2); for frames they are, giving one run of 2 (pair
  // 1, 1).
  lose(10);
  lose(11);
  for (uint32_t index : {10U, 11U}) {
    AudioEventMessage_LossFrame message;
    message.uid = kSpeaker;
    message.seq = index;
    signals.emit(message);
  }
  ticks(1, 90);
  const auto sent = channel.hostRecords<PPkgLossDistr2>();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(sent[0].packetLossDistr, (std::vector<uint32_t>{1, kSpeaker, 2, 2, 0, 5, 0, 1, 0, 2}));
  EXPECT_EQ(sent[0].frameLossDistr, (std::vector<uint32_t>{1, kSpeaker, 2, 2, 0, 5, 0, 1, 1, 1}));
}

TEST_F(PacketLossFixture, ParityAndLowBitRateGoOutWithoutVoice) {
  signals.emit(AudioEventMessage_FECSent{});
  signals.emit(AudioEventMessage_FECSent{});
  AudioEventMessage_FECReceive parity;
  parity.fromParity = 1;
  parity.rebuilt = 2;
  signals.emit(parity);
  signals.emit(AudioStatMsg_SendFrame{.flaggedCount = 3, .normalCount = 4});
  AudioEventMessage_RttJitterCal rtt;
  rtt.uid = kSpeaker;
  // Round-trip samples for a speaker don't count as voice: no loss distribution goes out below.
  for (const uint16_t ms : std::initializer_list<uint16_t>{10, 20, 30, 40, 50, 60, 70}) {
    rtt.rtt = ms;
    rtt.jitterTime = static_cast<uint16_t>(ms * 2);
    signals.emit(rtt);
  }
  ticks(1, 90);

  EXPECT_TRUE(channel.hostRecords<PPkgLossDistr2>().empty());
  const auto fec = channel.hostRecords<PPkgFecStat>();
  ASSERT_EQ(fec.size(), 1U);
  EXPECT_EQ(fec[0].fecSentCount, 2U);
  EXPECT_EQ(fec[0].fecRecvCount, 1U);
  EXPECT_EQ(fec[0].fecRecoveredCount, 2U);
  const auto lbr = channel.hostRecords<PFrameLBRStat>();
  ASSERT_EQ(lbr.size(), 1U);
  EXPECT_EQ(lbr[0].sendLBR, 3U);
  EXPECT_EQ(lbr[0].sendNormal, 4U);

  // Parity counts start over; the period after sends nothing.
  channel.toHost.clear();
  // Ticks 91 to 180 are a full second period without events, which must produce no record of any
  // type.
  ticks(91, 180);
  EXPECT_TRUE(channel.toHost.empty());
}

}  // namespace
