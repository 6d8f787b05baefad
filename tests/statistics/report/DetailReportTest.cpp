/*
 * Drives a DetailReport through an event table together with the packet and frame trace books it
 * reads, and checks the records that a fake channel collected. A test first calls start() with a
 * level, then emits messages and ticks; six ticks close a minute. Receive counters arrive as a
 * message of their own, so abnormal minutes are judged without ticks, while the traces and link
 * records go out on ticks according to the level.
 */
#include <gtest/gtest.h>

#include "FakeStatChannel.h"
#include "protocol/StatisticsTrace.h"
#include "protocol/StatisticsTracking.h"
#include "statistics/report/DetailReport.h"
#include "statistics/trace/FrameTraceBook.h"
#include "statistics/trace/PacketTraceBook.h"

namespace {

using protocol::session::PAudioDetailTraceZip;
using protocol::session::PRecvAudioPktProcessStat;
using report_test::FakeStatChannel;

constexpr uint32_t kSpeaker = 9;

class DetailFixture : public ::testing::Test {
 protected:
  // Must run before minutes or ticks are emitted, since nothing else creates the report.
  void start(uint32_t level) {
    packets.subscribe(signals);
    frames.subscribe(signals);
    report = std::make_unique<DetailReport>(channel, packets, frames, level);
    report->subscribe(signals);
  }
  void ticks(uint32_t from, uint32_t to) {
    for (uint32_t n = from; n <= to; ++n) signals.emit(AudioEventMessage_TimeOut{.tick = n});
  }
  /// A minute of receive counters: `good` of every hundred added packets accepted by the engine.
  void minute(uint32_t received, uint32_t good, uint32_t framesSent = 0, uint32_t played = 0) {
    PRecvAudioPktProcessStat counters;
    counters.recvVoicePkts = received;
    counters.addToAudioEngineRet[0] = good;
    // `good` must not exceed 100, or this unsigned subtraction wraps around.
    counters.addToAudioEngineRet[1] = 100 - good;
    counters.sendToAudioFrames = framesSent;
    counters.playedFrames = played;
    AudioEventMessage_1MinRecvVoiceCounters message;
    // The message holds a pointer to the local counters, so it is valid only until minute()
    // returns.
    message.counters = &counters;
    signals.emit(message);
  }

  FakeStatChannel channel;
  AudioEventSignalTable signals;
  PacketTraceBook packets;
  FrameTraceBook frames;
  // Declared last and so destroyed first, while the channel and the books it was built on still
  // exist.
  std::unique_ptr<DetailReport> report;
};

TEST_F(DetailFixture, AbnormalMinutesAreJudgedAndReportedAtOneTwoThreeThenEveryHundredAndTwenty) {
  start(0);
  struct Case {
    uint32_t received, good, frames, played;
    bool doubleMedia;
    uint32_t abnormal;
  };
  const Case cases[] = {
      {400, 15, 0, 0, false, 0},      // too few packets to judge
      {401, 15, 0, 0, false, 1},      // hardly anything accepted
      {1000, 30, 300, 150, true, 1},  // double media: 150 x 5 < 1000
      {1000, 30, 300, 250, true, 0},  // 250 x 5 >= 1000
      {1000, 30, 0, 0, false, 1},     // single media: the share alone
  };
  for (const Case& c : cases) {
    channel.doubleMedia = c.doubleMedia;
    // A minute with no packets resets the count of abnormal minutes, so each case ends at 0 or 1
    // whatever the case before it left.
    minute(0, 100);  // starts every case afresh
    minute(c.received, c.good, c.frames, c.played);
    EXPECT_EQ(report->getAbnormalMinutes(), c.abnormal) << c.received << " " << c.good << " " << c.played;
  }

  channel.toHost.clear();
  channel.doubleMedia = false;
  minute(0, 100);
  channel.discards.counts = {1, 2, 3, 4};
  // The counters alone drive this loop: 240 abnormal minutes in a row give five records, not 240.
  for (int i = 0; i < 240; ++i) minute(1000, 10);
  const auto sent = channel.hostRecords<PRecvAudioPktProcessStat>();
  ASSERT_EQ(sent.size(), 5U);  // 1, 2, 3, 120, 240
  EXPECT_EQ(sent[0].uid, 11U);
  EXPECT_EQ(sent[0].sid, 22U);
  EXPECT_EQ(sent[0].version, "v1");
  EXPECT_EQ(sent[0].jitterDiscardStat, (std::array<uint32_t, 4>{1, 2, 3, 4}));
  // The fake empties its discard counts when they are popped, so the first record takes 1, 2, 3, 4
  // and the second finds zeros.
  EXPECT_EQ(sent[1].jitterDiscardStat, (std::array<uint32_t, 4>{}));
  // Nothing on ticks at level 0.
  ticks(1, 6);
  EXPECT_EQ(channel.hostRecords<PRecvAudioPktProcessStat>().size(), 5U);
  EXPECT_EQ(channel.toHost.size(), 5U);
}

TEST_F(DetailFixture, ZippedPacketTraceInflatesToTheMinuteAndCarriesTheStartTimeOnce) {
  start(DetailReport::kTraces | DetailReport::kResends);
  AudioEventMessage_JitterBufferAdjust adjust;
  adjust.appliedLen = 120;
  adjust.configuredLen = 200;
  adjust.startedSpeaking = true;
  adjust.style = 1;
  adjust.codecRate = 2;
  signals.emit(adjust);
  AudioEventMessage_ReceivePacket_O received;
  received.uid = kSpeaker;
  received.seq = 2;
  received.time = 500;
  signals.emit(received);
  AudioEventMessage_PlayPacket played;
  played.uid = kSpeaker;
  played.seq = 2;
  played.time = 600;
  signals.emit(played);
  ticks(1, 6);

  auto sent = channel.hostRecords<PAudioDetailTraceZip>();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_NE(sent[0].startTime, 0U);
  // Two words per adjustment: the first has the codec rate 2 in bits 8 to 15, the second the
  // configured length 200 in its high half and the applied 120 in its low half, 200 x 65536 + 120
  // = 13107320.
  EXPECT_EQ(sent[0].jitterWords, (std::vector<uint32_t>{(1U << 16) | (2U << 8) | 1U, (200U << 16) | 120U}));
  ASSERT_EQ(sent[0].traces.size(), 1U);
  const auto& entries = sent[0].traces.at(kSpeaker);
  ASSERT_EQ(entries.size(), 1U);
  // The book still holds the closed minute after tick 6, so the expected entry can be packed from
  // it.
  const auto& minute = packets.getMinuteTrace().at(kSpeaker);
  EXPECT_EQ(entries[0], protocol::session::packedTraceEntry(2, minute.at(2)));
  // The resend report waits while traces are asked for.
  EXPECT_TRUE(channel.hostRecords<protocol::session::PAudioStat>().empty());

  received.seq = 4;
  signals.emit(received);
  ticks(7, 12);
  sent = channel.hostRecords<PAudioDetailTraceZip>();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_EQ(sent[1].startTime, 0U);
  // No second adjustment was emitted, yet the two words go out again with the next minute.
  EXPECT_EQ(sent[1].jitterWords.size(), 2U);
}

TEST_F(DetailFixture, RaisingTheLevelConnectsTheTickWithoutDroppingTheCounters) {
  start(0);
  report->setStatUploadLevel(DetailReport::kMediaLinks, signals);
  ticks(1, 6);
  const auto links = channel.hostRecords<protocol::session::PAudioMediaLinkStat>();
  ASSERT_EQ(links.size(), 1U);
  EXPECT_EQ(links[0].masterIp, 0x0100007FU);
  // 401 packets with 15 of 100 accepted make an abnormal minute, which is counted only if the
  // subscription made at level 0 survived the change.
  minute(401, 15);
  EXPECT_EQ(report->getAbnormalMinutes(), 1U);
}

}  // namespace
