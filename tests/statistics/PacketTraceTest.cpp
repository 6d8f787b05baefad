#include <gtest/gtest.h>

#include "TraceMessages.h"
#include "protocol/Voice.h"
#include "statistics/trace/PacketTraceBook.h"

namespace {

using protocol::session::PacketTrace;
using trace_test::entries;
using trace_test::playOrLoss;
using trace_test::resend;
using trace_test::tick;

constexpr uint32_t kUid = 7;
constexpr uint32_t kPlainUri = protocol::session::PChatVoice::kUriDown;

class PacketTraceFixture : public ::testing::Test {
 protected:
  PacketTraceFixture() { book.subscribe(signals); }
  ~PacketTraceFixture() override { book.unsubscribe(signals); }

  void receive(uint32_t seq, uint32_t time, bool master = false, uint32_t uri = 0, uint16_t arrival = 0,
               uint32_t uid = kUid) {
    AudioEventMessage_ReceivePacket_O message;
    message.uid = uid;
    message.seq = seq;
    message.time = time;
    message.isMaster = master;
    message.uri = uri;
    message.arrival = arrival;
    signals.emit(message);
  }
  void ticks(uint32_t from, uint32_t to) {
    for (uint32_t n = from; n <= to; ++n) signals.emit(tick(n));
  }
  const PacketTraces& minuteOf(uint32_t uid) {
    static const PacketTraces kNone;
    const auto found = book.getMinuteTrace().find(uid);
    return found == book.getMinuteTrace().end() ? kNone : found->second;
  }

  AudioEventSignalTable signals;
  PacketTraceBook book;
};

PacketTrace packetTrace(uint32_t play, uint32_t loss, std::vector<uint32_t> resends, std::vector<uint32_t> recvs,
                        uint8_t master, uint8_t plain, uint8_t state, uint16_t jitter, uint16_t engine) {
  PacketTrace trace;
  trace.playTime = play;
  trace.lossTime = loss;
  trace.resendTimes = std::move(resends);
  trace.recvTimes = std::move(recvs);
  trace.recvMasterBits = master;
  trace.recvPlainBits = plain;
  trace.state = state;
  trace.jitterTime = jitter;
  trace.firstEngineValue = engine;
  return trace;
}

TEST_F(PacketTraceFixture, AMinuteOfPlaysLossesAndResendsSettlesUpToTheMark) {
  receive(2, 1000, true, kPlainUri, 11);
  receive(4, 1010, false, 0, 12);
  // The normal policy names the packet before the one it asks for, the multi policy the first one asked for.
  signals.emit(resend<AudioEventMessage_RequestResend_O>(kUid, 4, 1, 1040, ResendSource::kNormal));
  signals.emit(resend<AudioEventMessage_RequestResend_O>(kUid, 8, 2, 1045, ResendSource::kMulti));
  receive(4, 1050, true, kPlainUri, 99);
  signals.emit(playOrLoss<AudioEventMessage_PlayPacket>(kUid, 2, 1100, 60));
  signals.emit(playOrLoss<AudioEventMessage_LossPacket>(kUid, 6, 1200, 80));
  auto flaggedLoss = playOrLoss<AudioEventMessage_LossPacket>(kUid, 8, 1300, 90);
  flaggedLoss.flag = 1;
  signals.emit(flaggedLoss);

  ticks(1, 5);
  EXPECT_TRUE(book.getMinuteTrace().empty());
  // After the mark: waits for the next minute.
  receive(12, 1400);
  ticks(6, 6);

  const PacketTraces expected{
      {2, packetTrace(1100, 0, {}, {1000}, 1, 1, protocol::session::kTracePlayed, 60, 11)},
      {4, packetTrace(0, 0, {}, {1010, 1050}, 2, 2, 0, 0, 12)},
      {6, packetTrace(0, 1200, {1040}, {}, 0, 0, protocol::session::kTraceLost, 80, 0)},
      {8, packetTrace(0, 1300, {1045}, {}, 0, 0, protocol::session::kTraceLostFlagged, 90, 0)},
      {10, packetTrace(0, 0, {1045}, {}, 0, 0, 0, 0, 0)},
  };
  EXPECT_EQ(entries(minuteOf(kUid)), entries(expected));

  ticks(7, 12);
  ASSERT_EQ(minuteOf(kUid).size(), 1u);
  EXPECT_EQ(minuteOf(kUid).begin()->first, 12u);
  // Nothing is left to settle.
  ticks(13, 18);
  EXPECT_TRUE(book.getMinuteTrace().empty());
}

TEST_F(PacketTraceFixture, ArrivalsAndResendsKeepTheirLastFive) {
  for (uint32_t n = 0; n < 7; ++n) {
    receive(2, 100 + n, n == 0 || n == 6, n == 4 ? kPlainUri : 0, static_cast<uint16_t>(n + 1));
    signals.emit(resend<AudioEventMessage_RequestResend_O>(kUid, 0, 1, 200 + n, ResendSource::kNormal));
  }
  ticks(1, 6);
  const PacketTrace& trace = minuteOf(kUid).at(2);
  EXPECT_EQ(trace.recvTimes, (std::vector<uint32_t>{102, 103, 104, 105, 106}));
  EXPECT_EQ(trace.resendTimes, (std::vector<uint32_t>{202, 203, 204, 205, 206}));
  // Every arrival after the fifth shares bit 5.
  EXPECT_EQ(trace.recvMasterBits, 1 | 32);
  EXPECT_EQ(trace.recvPlainBits, 16);
  EXPECT_EQ(trace.firstEngineValue, 1);
}

TEST_F(PacketTraceFixture, AFullTraceGivesUpItsLowestKeyWhateverItsAge) {
  for (uint32_t uid = 30; uid > 20; --uid) receive(2, 100, false, 0, 0, uid);
  receive(2, 200, false, 0, 0, 40);
  ticks(1, 6);
  std::vector<uint32_t> uids;
  for (const auto& [uid, packets] : book.getMinuteTrace()) uids.push_back(uid);
  EXPECT_EQ(uids, (std::vector<uint32_t>{22, 23, 24, 25, 26, 27, 28, 29, 30, 40}));

  for (uint32_t seq = 2; seq <= 2 * (PacketTraceBook::kMaxPackets + 1); seq += 2) receive(seq, seq);
  ticks(7, 12);
  EXPECT_EQ(minuteOf(kUid).size(), PacketTraceBook::kMaxPackets);
  EXPECT_EQ(minuteOf(kUid).begin()->first, 4u);
}

TEST_F(PacketTraceFixture, AMarkedPacketPushedOutByTheCapWaitsForALaterMark) {
  receive(1000, 1);
  ticks(1, 5);
  for (uint32_t n = 1; n <= PacketTraceBook::kMaxPackets; ++n) receive(1000 + 2 * n, n);
  ticks(6, 6);
  EXPECT_TRUE(book.getMinuteTrace().empty());
  ticks(7, 12);
  EXPECT_EQ(minuteOf(kUid).size(), PacketTraceBook::kMaxPackets);
}

}  // namespace
