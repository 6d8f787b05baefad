#include <gtest/gtest.h>

#include "TraceMessages.h"
#include "statistics/trace/FrameTraceBook.h"
#include "tests/support/LogCapture.h"

namespace {

using protocol::session::FramePacketTrace;
using protocol::session::FrameTrace;
using trace_test::entries;
using trace_test::playOrLoss;
using trace_test::resend;
using trace_test::tick;

constexpr uint32_t kUid = 9;

class FrameTraceFixture : public ::testing::Test {
 protected:
  FrameTraceFixture() { book.subscribe(signals); }
  ~FrameTraceFixture() override { book.unsubscribe(signals); }

  void receive(uint32_t seq, uint32_t time, std::vector<uint32_t> normal, std::vector<uint32_t> flagged = {},
               std::vector<uint16_t> arrivals = {}, bool master = false, bool marked = false) {
    AudioEventMessage_ReceivePacket message;
    message.uid = kUid;
    message.seq = seq;
    message.time = time;
    message.isMaster = master;
    message.marked = marked;
    message.normalFrames = std::move(normal);
    message.flaggedFrames = std::move(flagged);
    message.arrivals = std::move(arrivals);
    message.firstArrival = message.arrivals.empty() ? 0 : message.arrivals.front();
    signals.emit(message);
  }
  void play(uint32_t frame, uint32_t time, uint32_t packetSeq = 0, uint32_t jitter = 0) {
    auto message = playOrLoss<AudioEventMessage_PlayFrame>(kUid, frame, time, jitter);
    message.packetSeq = packetSeq;
    signals.emit(message);
  }
  void ticks(uint32_t from, uint32_t to) {
    for (uint32_t n = from; n <= to; ++n) signals.emit(tick(n));
  }
  const UserFrameTrace& minute() {
    static const UserFrameTrace kNone;
    const auto found = book.getMinuteTrace().find(kUid);
    return found == book.getMinuteTrace().end() ? kNone : found->second;
  }
  static std::vector<uint32_t> keys(const auto& map) {
    std::vector<uint32_t> out;
    out.reserve(map.size());
    for (const auto& entry : map) out.push_back(entry.first);
    return out;
  }

  AudioEventSignalTable signals;
  FrameTraceBook book;
};

FrameTrace frameTrace(uint32_t play, uint32_t loss, uint32_t discard, uint32_t packetSeq, uint8_t state,
                      uint16_t jitter, uint16_t engine) {
  return FrameTrace::of(play, loss, discard, packetSeq, state, jitter, engine);
}

FramePacketTrace packetTrace(std::vector<uint32_t> resends, std::vector<uint32_t> recvs, uint8_t master, uint8_t marked,
                             uint32_t state, uint16_t jitter, uint16_t engine) {
  FramePacketTrace trace;
  trace.resendTimes = std::move(resends);
  trace.recvTimes = std::move(recvs);
  trace.recvMasterBits = master;
  trace.recvMarkedBits = marked;
  trace.state = state;
  trace.jitterTime = jitter;
  trace.firstEngineValue = engine;
  return trace;
}

TEST_F(FrameTraceFixture, AMinuteOfFramesSettlesWithThePacketsTheyCameFrom) {
  receive(40, 1000, {10, 11, 12, 13}, {}, {1, 2, 3, 4}, true, true);
  // 13's low-bit-rate copy leaves it with 40; 16 has no other copy.
  receive(42, 1020, {14, 15}, {13, 16}, {5, 6, 7, 8});
  for (uint32_t frame = 10; frame <= 12; ++frame) play(frame, 1100 + frame, 0, 50);
  play(13, 1113, 40, 55);
  signals.emit(playOrLoss<AudioEventMessage_LossFrame>(kUid, 14, 1114, 60));
  auto lossWithPacket = playOrLoss<AudioEventMessage_LossFrame>(kUid, 15, 1115, 65);
  lossWithPacket.found = true;
  lossWithPacket.packetSeq = 42;
  signals.emit(lossWithPacket);
  auto discard = playOrLoss<AudioEventMessage_DiscardFrame>(kUid, 16, 1116, 70);
  discard.packetSeq = 42;
  signals.emit(discard);
  signals.emit(resend<AudioEventMessage_RequestResend>(kUid, 44, 1, 1130, ResendSource::kMulti));

  ticks(1, 6);
  using protocol::session::kTraceDiscarded;
  using protocol::session::kTraceLost;
  using protocol::session::kTracePlayed;
  const std::map<uint32_t, FrameTrace> frames{
      {10, frameTrace(1110, 0, 0, 40, kTracePlayed, 50, 1)},
      {11, frameTrace(1111, 0, 0, 40, kTracePlayed, 50, 2)},
      {12, frameTrace(1112, 0, 0, 40, kTracePlayed, 50, 3)},
      {13, frameTrace(1113, 0, 0, 40, kTracePlayed, 55, 4)},
      {14, frameTrace(0, 1114, 0, 42, kTraceLost, 60, 5)},
      {15, frameTrace(0, 1115, 0, 42, kTraceLost, 65, 6)},
      // Flagged answers are counted from the first of the list.
      {16, frameTrace(0, 0, 1116, 42, kTraceDiscarded, 70, 6)},
  };
  const std::map<uint32_t, FramePacketTrace> packets{
      {40, packetTrace({}, {1000}, 1, 1, kTracePlayed, 55, 1)},
      {42, packetTrace({}, {1020}, 0, 0, kTraceLost | kTraceDiscarded, 70, 5)},
      {44, packetTrace({1130}, {}, 0, 0, 0, 0, 0)},
  };
  EXPECT_EQ(entries(minute().frames), entries(frames));
  EXPECT_EQ(entries(minute().packets), entries(packets));
  // Every frame settled, so the speaker left the live records with them.
  ticks(7, 12);
  EXPECT_TRUE(book.getMinuteTrace().empty());
}

TEST_F(FrameTraceFixture, APlayedFrameKeepsThePacketThatCarriedIt) {
  receive(40, 1000, {10}, {}, {1});
  play(10, 1100);
  receive(42, 1200, {10}, {}, {9});
  ticks(1, 6);
  EXPECT_EQ(minute().frames.at(10).packetSeq, 40u);
  EXPECT_EQ(minute().frames.at(10).engineValue, 1);
}

TEST_F(FrameTraceFixture, TheLivePacketsKeepTwentySequenceNumbersBelowTheMark) {
  for (const uint32_t markedSeq : {30u, 10u}) {
    SCOPED_TRACE(markedSeq);
    FrameTraceBook fresh;
    AudioEventSignalTable table;
    fresh.subscribe(table);
    const auto at = [&](uint32_t frame, uint32_t packetSeq) {
      auto message = playOrLoss<AudioEventMessage_PlayFrame>(kUid, frame, 1, 0);
      message.packetSeq = packetSeq;
      table.emit(message);
    };
    for (uint32_t seq = 2; seq <= markedSeq; seq += 2) at(100 + seq, seq);
    for (uint32_t n = 1; n <= 5; ++n) table.emit(tick(n));
    // Frames after the mark keep the speaker live; 0 names no packet, so the next minute copies from the lowest.
    at(1000, 0);
    at(1001, 0);
    table.emit(tick(6));
    ASSERT_EQ(keys(fresh.getMinuteTrace().at(kUid).packets).front(), 2u);
    for (uint32_t n = 7; n <= 12; ++n) table.emit(tick(n));
    const std::vector<uint32_t> kept = keys(fresh.getMinuteTrace().at(kUid).packets);
    EXPECT_EQ(kept.front(), 10u);
    EXPECT_EQ(kept.back(), markedSeq);
    fresh.unsubscribe(table);
  }
}

TEST_F(FrameTraceFixture, ASpeakerWithoutFramesIsNeverMarked) {
  test::LogCapture log;
  signals.emit(resend<AudioEventMessage_RequestResend>(kUid, 2, 3, 100, ResendSource::kNormal));
  ticks(1, 12);
  EXPECT_TRUE(book.getMinuteTrace().empty());
  EXPECT_EQ(log.count("error stat: empty  play,  info map, uid = , 9"), 2u);

  // Its packets stayed, and settle once frames come.
  play(50, 200, 4);
  play(51, 201);
  ticks(13, 18);
  EXPECT_EQ(keys(minute().packets), (std::vector<uint32_t>{4, 6, 8}));
}

TEST_F(FrameTraceFixture, FramesAndPacketsGiveUpTheirLowestKeysWhenFull) {
  for (uint32_t frame = 1; frame <= FrameTraceBook::kMaxFrames + 1; ++frame) play(frame, frame);
  for (uint32_t seq = 2; seq <= 2 * (FrameTraceBook::kMaxPackets + 1); seq += 2) receive(seq, seq, {});
  ticks(1, 6);
  EXPECT_EQ(minute().frames.size(), FrameTraceBook::kMaxFrames);
  EXPECT_EQ(minute().frames.begin()->first, 2u);
}

TEST_F(FrameTraceFixture, AFrameIndexThatWrapsIsTheLowestAndGoesFirst) {
  constexpr uint32_t kFirst = UINT32_MAX - (FrameTraceBook::kMaxFrames - 1);
  for (uint32_t frame = kFirst; frame != 0; ++frame) play(frame, 1, frame == UINT32_MAX ? 2 : 0);
  // Past UINT32_MAX the index counts from 0, below every other: 0 pushes out the lowest before it, and 1 pushes out 0.
  play(0, 2);
  play(1, 3);
  ticks(1, 6);
  const std::vector<uint32_t> settled = keys(minute().frames);
  ASSERT_EQ(settled.size(), FrameTraceBook::kMaxFrames);
  EXPECT_EQ(settled[0], 1u);
  EXPECT_EQ(settled[1], kFirst + 1);
  EXPECT_EQ(settled.back(), UINT32_MAX);
}

}  // namespace
