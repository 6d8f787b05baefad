#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "statistics/trace/FrameRelationBook.h"
#include "tests/support/LogCapture.h"

namespace {

constexpr uint32_t kUid = 7;
constexpr FrameOrigin kUnknown{FrameRelationBook::kUnknownPacket, false};

class FrameRelation : public ::testing::Test {
 protected:
  void receive(uint32_t seq, std::vector<uint32_t> normal, std::vector<uint32_t> flagged = {}, uint32_t uid = kUid) {
    book.onReceivePacket(uid, seq, normal, flagged);
  }
  FrameOrigin play(uint32_t frame, uint32_t uid = kUid) { return book.onPlayFrame(uid, frame); }
  FrameOrigin lose(uint32_t frame, uint32_t codecFrames = 4) { return book.onLostFrame(kUid, frame, codecFrames); }

  FrameRelationBook book;
};

TEST_F(FrameRelation, ThePacketIsCompleteWithItsLastOutstandingFrame) {
  receive(40, {10, 11, 12, 13});
  EXPECT_EQ(play(10), (FrameOrigin{40, false}));
  // Discards are answered as plays.
  EXPECT_EQ(book.onDiscardFrame(kUid, 11), (FrameOrigin{40, false}));
  EXPECT_EQ(play(12), (FrameOrigin{40, false}));
  EXPECT_EQ(play(13), (FrameOrigin{40, true}));
  // The packet is forgotten with it.
  EXPECT_EQ(play(13), kUnknown);
  EXPECT_EQ(play(10, kUid + 1), kUnknown);
}

TEST_F(FrameRelation, AFrameHandledOutOfOrderForgetsTheOlderOnes) {
  receive(40, {10, 11, 12, 13});
  EXPECT_EQ(play(13), (FrameOrigin{40, false}));
  EXPECT_EQ(play(11), kUnknown);
}

TEST_F(FrameRelation, ARepeatedPacketAndFramesAlreadyHandledAreNotRecorded) {
  receive(40, {10, 11});
  receive(40, {20, 21});
  EXPECT_EQ(play(20), kUnknown);

  receive(42, {22, 23, 24});
  EXPECT_EQ(play(23), (FrameOrigin{42, false}));
  // 22 and 23 are behind the frame last handled; only 25 is new.
  receive(44, {22, 23, 25});
  EXPECT_EQ(play(25), (FrameOrigin{44, true}));
}

TEST_F(FrameRelation, ANormalCopyMovesTheFrameAndAFlaggedCopyDoesNot) {
  receive(40, {10, 11});
  receive(42, {11, 12});
  // 11 went to 42, so 10 completes 40.
  EXPECT_EQ(play(10), (FrameOrigin{40, true}));
  EXPECT_EQ(play(11), (FrameOrigin{42, false}));
  EXPECT_EQ(play(12), (FrameOrigin{42, true}));

  receive(44, {20});
  receive(46, {21}, {20});
  EXPECT_EQ(play(20), (FrameOrigin{44, true}));
  EXPECT_EQ(play(21), (FrameOrigin{46, true}));

  // A flagged frame that no packet brought counts as the packet's own; duplicates collapse.
  receive(48, {30, 30}, {31, 31});
  EXPECT_EQ(play(30), (FrameOrigin{48, false}));
  EXPECT_EQ(play(31), (FrameOrigin{48, true}));
}

TEST_F(FrameRelation, APacketOfManyFramesIsTracedAsAShortOne) {
  std::vector<uint32_t> frames;
  for (uint32_t frame = 10; frame < 22; ++frame) frames.push_back(frame);
  receive(40, frames);
  // 21 goes to the later packet; 19 is passed over, so 40 is never complete.
  receive(42, {21, 22});
  for (uint32_t frame = 10; frame < 19; ++frame) ASSERT_EQ(play(frame), (FrameOrigin{40, false})) << frame;
  EXPECT_EQ(play(20), (FrameOrigin{40, false}));
  EXPECT_EQ(play(19), kUnknown);
  EXPECT_EQ(play(21), (FrameOrigin{42, false}));
  EXPECT_EQ(play(22), (FrameOrigin{42, true}));
}

TEST_F(FrameRelation, ALostFrameIsEstimatedOncePerPacketOfLosses) {
  struct Case {
    uint32_t fourthLost, expected;
  };
  for (const Case c : {Case{45, 104}, Case{35, 96}, Case{40, 100}, Case{49, 106}}) {
    SCOPED_TRACE(c.fourthLost);
    FrameRelationBook fresh;
    const std::vector<uint32_t> frames{37, 38, 39, 40};
    fresh.onReceivePacket(kUid, 100, frames, {});
    // A late packet within the window leaves the reference alone.
    const std::vector<uint32_t> late{33, 34, 35, 36};
    fresh.onReceivePacket(kUid, 98, late, {});
    ASSERT_EQ(fresh.onPlayFrame(kUid, 30), kUnknown);
    for (const uint32_t frame : {41u, 42u, 43u}) EXPECT_EQ(fresh.onLostFrame(kUid, frame, 4), (FrameOrigin{0, false}));
    EXPECT_EQ(fresh.onLostFrame(kUid, c.fourthLost, 4), (FrameOrigin{c.expected, true}));
    // The count starts again.
    EXPECT_EQ(fresh.onLostFrame(kUid, 50, 4), (FrameOrigin{0, false}));
  }
}

TEST_F(FrameRelation, OneFrameToAPacketEstimatesEveryLossAndCountsNone) {
  receive(100, {37, 38, 39, 40});
  ASSERT_EQ(play(37), (FrameOrigin{100, false}));
  EXPECT_EQ(lose(43, 1), (FrameOrigin{106, true}));
  EXPECT_EQ(lose(39, 1), (FrameOrigin{98, true}));
  // Without the codec's count the base packet's is the threshold; the losses above were not counted.
  for (const uint32_t frame : {44u, 45u, 46u}) EXPECT_EQ(lose(frame, 0), (FrameOrigin{0, false}));
  EXPECT_EQ(lose(47, 0), (FrameOrigin{104, true}));
}

TEST_F(FrameRelation, APacketFarBelowTheReferenceStartsAgain) {
  receive(1000, {400, 401});
  receive(800, {402, 403});
  ASSERT_EQ(play(400), (FrameOrigin{1000, false}));
  // The reference is now 800 with frame 403 and two frames to a packet.
  EXPECT_EQ(lose(404, 2), (FrameOrigin{0, false}));
  EXPECT_EQ(lose(407, 2), (FrameOrigin{804, true}));
}

TEST_F(FrameRelation, AnUnknownSpeakersLostFrameIsLogged) {
  test::LogCapture log;
  EXPECT_EQ(lose(12), (FrameOrigin{0, false}));
  EXPECT_EQ(log.count("Unable to find corresponding packet for lost frame 12 from uid 7"), 1u);
}

TEST_F(FrameRelation, TheFifteenMinutePurgeForgetsOnlySpeakersWithNothingOutstanding) {
  test::LogCapture log;
  receive(40, {10, 11}, {}, 1);
  receive(40, {10, 11}, {}, 2);
  ASSERT_EQ(play(10, 1), (FrameOrigin{40, false}));
  ASSERT_EQ(play(11, 1), (FrameOrigin{40, true}));
  ASSERT_EQ(play(10, 2), (FrameOrigin{40, false}));

  AudioEventSignalTable signals;
  book.subscribe(signals);
  for (uint32_t tick = 1; tick < 90; ++tick) signals.emit(AudioEventMessage_TimeOut{.tick = tick});
  EXPECT_EQ(book.onLostFrame(1, 12, 4), (FrameOrigin{0, false}));
  EXPECT_EQ(log.count("lost frame"), 0u);

  signals.emit(AudioEventMessage_TimeOut{.tick = 90});
  EXPECT_EQ(book.onLostFrame(1, 12, 4), (FrameOrigin{0, false}));
  EXPECT_EQ(log.count("lost frame 12 from uid 1"), 1u);
  EXPECT_EQ(play(11, 2), (FrameOrigin{40, true}));
  book.unsubscribe(signals);
}

TEST_F(FrameRelation, PacketsThatNoFrameQueryTakesAreBounded) {
  for (uint32_t k = 0; k <= FrameRelationBook::kMaxPending; ++k) receive(2 * k, {2 * k, 2 * k + 1});
  EXPECT_EQ(play(1), kUnknown);
  EXPECT_EQ(play(2), (FrameOrigin{2, false}));
  EXPECT_EQ(play(3), (FrameOrigin{2, true}));
}

TEST_F(FrameRelation, HandledFramesAreTrimmedFromAFullRecord) {
  // Playing ahead leaves the older packets outstanding until the record is full.
  for (uint32_t k = 0; k < 599; ++k) receive(2 * k, {10 * k, 10 * k + 1});
  ASSERT_EQ(play(10 * 300 + 1), (FrameOrigin{600, false}));
  receive(2 * 599, {10 * 599});
  EXPECT_EQ(play(10 * 301), (FrameOrigin{602, false}));

  // A copy of a trimmed packet is recorded anew; one that was not trimmed is still ignored.
  ASSERT_EQ(lose(5), (FrameOrigin{0, false}));
  receive(2, {10, 11});
  receive(2 * 300, {3002, 3003});
  EXPECT_EQ(play(10), (FrameOrigin{2, false}));
  EXPECT_EQ(play(3002), kUnknown);
}

TEST(FrameRelationThreads, PacketsArriveWhileFramesArePlayedAndTicksPurge) {
  FrameRelationBook book;
  AudioEventSignalTable signals;
  book.subscribe(signals);
  constexpr uint32_t kPackets = 3000;
  // The engine plays a little behind what arrives, never a whole pending list behind.
  constexpr uint32_t kLead = 50;
  std::atomic<uint32_t> delivered{0}, played{0};

  std::thread receiver([&] {
    for (uint32_t k = 0; k < kPackets; ++k) {
      while (k - played.load(std::memory_order_acquire) >= kLead) std::this_thread::yield();
      const std::vector<uint32_t> frames{4 * k + 1, 4 * k + 2, 4 * k + 3, 4 * k + 4};
      book.onReceivePacket(kUid, 2 * k + 2, frames, {});
      delivered.store(k + 1, std::memory_order_release);
    }
  });
  std::thread ticker([&] {
    for (uint32_t tick = 1; delivered.load(std::memory_order_acquire) < kPackets; ++tick) {
      signals.emit(AudioEventMessage_TimeOut{.tick = 90 * tick});
    }
  });

  uint32_t wrong = 0;
  for (uint32_t k = 0; k < kPackets; ++k) {
    while (delivered.load(std::memory_order_acquire) <= k) std::this_thread::yield();
    for (uint32_t i = 1; i <= 4; ++i) {
      const FrameOrigin origin = book.onPlayFrame(kUid, 4 * k + i);
      wrong += origin == FrameOrigin{2 * k + 2, i == 4} ? 0 : 1;
    }
    if (k % 7 == 0) book.onLostFrame(kUid, 4 * k + 4, 4);
    played.store(k + 1, std::memory_order_release);
  }
  receiver.join();
  ticker.join();
  EXPECT_EQ(wrong, 0u);
  book.unsubscribe(signals);
}

}  // namespace
