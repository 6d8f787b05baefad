#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "TraceMessages.h"
#include "statistics/trace/PacketFrameTally.h"

namespace {

using trace_test::playOrLoss;

class PacketFrameTallyFixture : public ::testing::Test {
 protected:
  PacketFrameTallyFixture() { tally.subscribe(signals); }
  ~PacketFrameTallyFixture() override { tally.unsubscribe(signals); }

  AudioEventSignalTable signals;
  PacketFrameTally tally;
};

TEST_F(PacketFrameTallyFixture, EachEventCountsWhereItBelongs) {
  signals.emit(AudioEventMessage_SendPacket{});
  signals.emit(playOrLoss<AudioEventMessage_PlayPacket>(1, 2, 3));
  auto flaggedLoss = playOrLoss<AudioEventMessage_LossPacket>(1, 4, 5);
  flaggedLoss.flag = 1;
  signals.emit(flaggedLoss);
  signals.emit(playOrLoss<AudioEventMessage_LossPacket>(1, 6, 7));

  auto playKnown = playOrLoss<AudioEventMessage_PlayFrame>(1, 10, 11);
  playKnown.packetSeq = 40;
  signals.emit(playKnown);
  signals.emit(playOrLoss<AudioEventMessage_PlayFrame>(1, 12, 13));
  auto lossKnown = playOrLoss<AudioEventMessage_LossFrame>(1, 14, 15);
  lossKnown.found = true;
  signals.emit(lossKnown);
  // A packet sequence number without the flag is no known packet.
  auto lossGuess = playOrLoss<AudioEventMessage_LossFrame>(1, 16, 17);
  lossGuess.packetSeq = 42;
  signals.emit(lossGuess);
  auto discardKnown = playOrLoss<AudioEventMessage_DiscardFrame>(1, 18, 19);
  discardKnown.packetSeq = 42;
  signals.emit(discardKnown);
  signals.emit(playOrLoss<AudioEventMessage_DiscardFrame>(1, 20, 21));

  const PacketFrameCounters counters = tally.getCounters();
  EXPECT_EQ(counters.sentPackets, 1u);
  EXPECT_EQ(counters.playedPackets, 1u);
  EXPECT_EQ(counters.lostPackets, 1u);
  EXPECT_EQ(counters.playedFrames, 2u);
  EXPECT_EQ(counters.lostFrames, 2u);
  EXPECT_EQ(counters.discardedFrames, 2u);
  EXPECT_EQ(counters.playedFramesOfKnownPacket, 1u);
  EXPECT_EQ(counters.lostFramesOfKnownPacket, 2u);
}

TEST_F(PacketFrameTallyFixture, SendsCountedOnTheSenderThreadAreReadWhileTheyGrow) {
  constexpr uint32_t kSends = 20000;
  std::atomic<bool> done{false};
  std::thread sender([&] {
    for (uint32_t n = 0; n < kSends; ++n) signals.emit(AudioEventMessage_SendPacket{});
    done = true;
  });
  uint32_t last = 0;
  bool monotonic = true;
  while (!done) {
    signals.emit(playOrLoss<AudioEventMessage_PlayPacket>(1, 2, 3));
    const uint32_t now = tally.getCounters().sentPackets;
    monotonic &= now >= last;
    last = now;
  }
  sender.join();
  EXPECT_TRUE(monotonic);
  EXPECT_EQ(tally.getCounters().sentPackets, kSends);
}

}  // namespace
