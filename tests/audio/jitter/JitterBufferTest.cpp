#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>

#include "tests/audio/jitter/JitterRig.h"
#include "tests/support/LogCapture.h"

using jitter_test::frameBytes;
using jitter_test::get;
using jitter_test::Heard;
using jitter_test::JitterChannel;
using jitter_test::put;

namespace {

/// Puts `frames` frames from `first` on, `perPacket` to a timestamp.
void putRun(CAudioJitterBuffer& buffer, uint32_t first, uint32_t frames, uint32_t perPacket = 1) {
  for (uint32_t i = 0; i < frames; ++i) put(buffer, first + i, 1000 + (first + i - 1) / perPacket);
}

}  // namespace

TEST(JitterBuffer, PrefetchWaitsForTheModesFillBeforeTheOldestFrame) {
  JitterChannel channel;
  struct Case {
    uint32_t mode;
    std::vector<uint32_t> seqs;  // put in this order; the last one ends the prefetch
  };
  // Low loss waits for six frames; low delay for four that span six numbers.
  const Case cases[] = {{1, {1, 2, 3, 4, 5, 6}}, {0, {1, 2, 4, 7}}};
  for (const Case& test : cases) {
    auto buffer = channel.makeBuffer(20, test.mode);
    buffer->setPrefetchCount(6);
    for (size_t i = 0; i < test.seqs.size(); ++i) {
      EXPECT_FALSE(get(*buffer)) << "mode " << test.mode << " after " << i << " frames";
      put(*buffer, test.seqs[i], 500);
    }
    const auto played = get(*buffer);
    ASSERT_TRUE(played) << "mode " << test.mode;
    EXPECT_EQ(played->seq, 1u);
    EXPECT_EQ(played->data, frameBytes(1));
  }
}

TEST(JitterBuffer, ChoosesItsPrefetchFromTheFramesOfTheFirstPacket) {
  // Packets of four frames: low loss waits for four packets' worth, 16 frames; low delay for three, 12, of which it
  // needs eight buffered that span twelve numbers, so the 13th frame ends its wait.
  struct Case {
    uint32_t mode;
    uint32_t framesToPlay;
  };
  for (const Case test : {Case{1, 16}, Case{0, 13}}) {
    SCOPED_TRACE(testing::Message() << "mode " << test.mode);
    JitterChannel channel;
    auto buffer = channel.makeBuffer(20, test.mode);
    putRun(*buffer, 1, test.framesToPlay - 1, 4);
    EXPECT_FALSE(get(*buffer));
    putRun(*buffer, test.framesToPlay, 1, 4);
    const auto played = get(*buffer);
    ASSERT_TRUE(played);
    EXPECT_EQ(played->seq, 1u);
  }
}

TEST(JitterBuffer, APrefetchPastWhatAFullBufferKeepsWaitsOnlyForThat) {
  // A first packet time of 40 frames asks low loss to wait for 160 frames and low delay for 120, and one of 50 frames
  // asks the best-delay choice for 150: past the 150 and 60 frames that the buffers hold (3000 and 1200 ms). Each
  // waits for the 120 and 48 that it keeps when full, low delay for the frame that makes them span 48 numbers.
  struct Case {
    uint32_t mode;
    uint32_t switchFlags;
    uint32_t perPacket;
    uint32_t framesToPlay;
  };
  for (const Case test : {Case{1, 0, 40, 120}, Case{0, 0, 40, 49}, Case{1, kJitterBestDelay, 50, 120}}) {
    SCOPED_TRACE(testing::Message() << "mode " << test.mode << ", flags " << test.switchFlags);
    JitterChannel channel;
    CAudioJitterBuffer::setSwitchFlags4Sid(channel.sid, test.switchFlags);
    auto buffer = channel.makeBuffer(20, test.mode);
    putRun(*buffer, 1, test.framesToPlay - 1, test.perPacket);
    EXPECT_FALSE(get(*buffer));
    putRun(*buffer, test.framesToPlay, 1, test.perPacket);
    const auto played = get(*buffer);
    EXPECT_EQ(played ? played->seq : 0u, 1u);
  }
}

TEST(JitterBuffer, RefusesLateFarAndDuplicateFramesButLetsAFullFrameReplaceAFlaggedOne) {
  JitterChannel channel;
  auto buffer = channel.makeBuffer();
  buffer->setPrefetchCount(1);
  ASSERT_TRUE(put(*buffer, 10, 1));
  ASSERT_EQ(get(*buffer)->seq, 10u);

  EXPECT_FALSE(put(*buffer, 10, 1)) << "late";
  EXPECT_FALSE(put(*buffer, 10 + 30001, 2)) << "too far ahead";
  EXPECT_TRUE(put(*buffer, 10 + 30000, 2));

  EXPECT_TRUE(put(*buffer, 11, 3, /*flag=*/1));
  EXPECT_TRUE(put(*buffer, 11, 3, /*flag=*/0)) << "a full frame replaces its flagged stand-in";
  EXPECT_FALSE(put(*buffer, 11, 3, /*flag=*/1)) << "but not the other way round";
  EXPECT_FALSE(put(*buffer, 11, 3, /*flag=*/0));

  uint8_t flag = 9;
  uint32_t seq = 0, timestamp = 0;
  std::string data;
  ASSERT_TRUE(buffer->Get(data, seq, flag, timestamp, true, 0));
  EXPECT_EQ(seq, 11u);
  EXPECT_EQ(flag, 0);
  EXPECT_EQ(timestamp, 3u);
}

TEST(JitterBuffer, ReportsDelayOfBufferedAndFutureFrames) {
  JitterChannel channel;
  auto buffer = channel.makeBuffer(20, 1);
  EXPECT_EQ(buffer->getBufferedDelay(), 0u);
  buffer->setPrefetchCount(1);
  putRun(*buffer, 1, 5);
  ASSERT_TRUE(get(*buffer));
  EXPECT_EQ(buffer->getBufferedDelay(), 4u * 20);
  EXPECT_EQ(buffer->getSeqDelay(1), UINT32_MAX);
  EXPECT_EQ(buffer->getSeqDelay(4), 2u * 20);
}

TEST(JitterBuffer, SkipsASmallGapAsLostAndWaitsOutALargeOneInPrefetch) {
  JitterChannel channel;
  auto buffer = channel.makeBuffer();
  buffer->setPrefetchCount(2);
  putRun(*buffer, 1, 2);
  put(*buffer, 5, 1);
  ASSERT_EQ(get(*buffer)->seq, 1u);
  ASSERT_EQ(get(*buffer)->seq, 2u);

  EXPECT_FALSE(get(*buffer, /*skipAllowed=*/false)) << "waits while the engine has sound";
  const auto skipped = get(*buffer);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->seq, 3u);
  EXPECT_TRUE(skipped->data.empty());
  EXPECT_EQ(get(*buffer)->seq, 4u);
  EXPECT_EQ(get(*buffer)->seq, 5u);
  EXPECT_EQ(channel.listener.heard, (std::vector<Heard>{{'p', 1}, {'p', 2}, {'l', 3}, {'l', 4}, {'p', 5}}));

  // 25 ahead with one frame buffered: back to prefetching, until it has two again.
  put(*buffer, 31, 1);
  EXPECT_FALSE(get(*buffer));
  put(*buffer, 32, 1);
  EXPECT_EQ(get(*buffer)->seq, 31u);
}

TEST(JitterBuffer, AGapOfTwentyFramesPlaysAsLostAndALongerOneIsJumped) {
  // After frame 2, the next two frames arrive 20 or 21 numbers on, so the prefetch is done either way.
  struct Case {
    uint32_t next;
    uint32_t firstSeq;
    bool empty;
  };
  for (const Case c : {Case{22, 3, true}, Case{23, 23, false}}) {
    SCOPED_TRACE(testing::Message() << "next " << c.next);
    JitterChannel channel;
    auto buffer = channel.makeBuffer();
    buffer->setPrefetchCount(2);
    putRun(*buffer, 1, 2);
    ASSERT_EQ(get(*buffer)->seq, 1u);
    ASSERT_EQ(get(*buffer)->seq, 2u);
    putRun(*buffer, c.next, 2);
    const auto first = get(*buffer);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->seq, c.firstSeq);
    EXPECT_EQ(first->data.empty(), c.empty);
  }
}

TEST(JitterBuffer, ResetStartsOverAndPrefetchesAgain) {
  JitterChannel channel;
  auto buffer = channel.makeBuffer();
  buffer->setPrefetchCount(2);
  putRun(*buffer, 100, 3);
  ASSERT_TRUE(get(*buffer));
  buffer->reset();
  EXPECT_FALSE(get(*buffer));
  EXPECT_TRUE(put(*buffer, 50, 1)) << "nothing is late after a reset";
  put(*buffer, 51, 1);
  EXPECT_EQ(get(*buffer)->seq, 50u);
}

TEST(JitterBuffer, WithoutAFrameDurationEveryPutClearsWhatCameBefore) {
  JitterChannel channel;
  auto buffer = channel.makeBuffer(/*frameMs=*/0);
  buffer->setPrefetchCount(1);
  putRun(*buffer, 1, 3);
  EXPECT_EQ(get(*buffer)->seq, 3u);
}

TEST(JitterBuffer, EngineStarvingJumpsTheGapAndReportsAtMost30000Lost) {
  JitterChannel channel;
  auto buffer = channel.makeBuffer();
  buffer->setPrefetchCount(1);
  // Accepted while nothing has played, however far apart.
  put(*buffer, 10, 1);
  put(*buffer, 100'000, 2);
  put(*buffer, 100'001, 2);
  ASSERT_EQ(get(*buffer)->seq, 10u);
  channel.listener.heard.clear();

  EXPECT_FALSE(get(*buffer, false, 0));
  const auto played = get(*buffer, false, -40);
  ASSERT_TRUE(played);
  EXPECT_EQ(played->seq, 100'000u);
  auto& heard = channel.listener.heard;
  ASSERT_EQ(heard.size(), 30'001u);
  EXPECT_EQ(heard.front(), (Heard{'l', 11}));
  EXPECT_EQ(heard[29'999], (Heard{'l', 30'010}));
  EXPECT_EQ(heard.back(), (Heard{'p', 100'000}));
}

TEST(JitterBuffer, ClearingAFullBufferReportsFromTheFirstFrameRemovedWhileNothingPlayed) {
  const test::LogCapture log;
  JitterChannel channel;
  auto buffer = channel.makeBuffer(20, 1);  // 3000 ms: 150 frames
  buffer->setPrefetchCount(200);
  putRun(*buffer, 5000, 151);
  // The 151st put found the buffer full and kept 80 % of it.
  std::vector<Heard> expected;
  for (uint32_t seq = 5000; seq < 5030; ++seq) expected.push_back({'d', seq});
  EXPECT_EQ(channel.listener.heard, expected);
  // The frames to go, then the frames held.
  EXPECT_TRUE(log.has(u"ClearDelay> count of frames to be discarded: 30, 150"));
}

TEST(JitterBuffer, RidesOutReorderingLossAndABurstAndBringsItsDelayBackDown) {
  const test::LogCapture log;
  JitterChannel channel;
  auto buffer = channel.makeBuffer(20, 1);
  constexpr uint32_t kFramesPerPacket = 2, kPackets = 9000;
  constexpr uint32_t kLostSeq = 41, kBurstFrom = 100, kBurstTo = 130;  // packets held back, then sent at once
  std::map<uint32_t, std::string> playedBytes;
  std::vector<uint32_t> peakDelays;

  auto sendPacket = [&](uint32_t packet) {
    for (uint32_t i = 0; i < kFramesPerPacket; ++i) {
      const uint32_t seq = packet * kFramesPerPacket + i + 1;
      if (seq != kLostSeq) put(*buffer, seq, 1000 + packet);
    }
  };
  for (uint32_t packet = 0; packet < kPackets; ++packet) {
    // Packets 10 and 11 swap places; 100 to 129 arrive together with 130.
    const uint32_t sent = packet == 10 ? 11 : packet == 11 ? 10 : packet;
    if (sent >= kBurstFrom && sent < kBurstTo) {
    } else if (sent == kBurstTo) {
      for (uint32_t held = kBurstFrom; held <= kBurstTo; ++held) sendPacket(held);
    } else {
      sendPacket(sent);
    }
    for (uint32_t tick = 0; tick < kFramesPerPacket; ++tick) {
      channel.clock.advance(20);
      if (const auto played = get(*buffer)) {
        if (played->seq != 0 && !played->data.empty()) playedBytes[played->seq] = played->data;
      }
    }
    if (packet == kBurstTo + 5 || packet == kPackets - 1) peakDelays.push_back(buffer->getBufferedDelay());
  }

  // Every frame came out once, in order, as itself, or was accounted for.
  std::set<uint32_t> accounted;
  uint32_t last = 0;
  for (const Heard& item : channel.listener.heard) {
    if (item.kind == 'e') continue;
    EXPECT_GT(item.seq, last) << item.kind;
    last = item.seq;
    accounted.insert(item.seq);
    if (item.kind == 'p') {
      EXPECT_EQ(playedBytes[item.seq], frameBytes(item.seq));
    }
  }
  EXPECT_EQ(std::count(channel.listener.heard.begin(), channel.listener.heard.end(), Heard{'l', kLostSeq}), 1);
  EXPECT_EQ(channel.listener.count('l'), 1u) << "reordering costs nothing";
  EXPECT_GT(channel.listener.count('d'), 0u) << "the burst's delay is given back";
  // Each discard logs the frames to go and the frames held, and nothing between them.
  const std::vector<std::string> discards = log.with("DiscardFrame> ");
  ASSERT_FALSE(discards.empty());
  const std::regex discardLine(R"(.*: DiscardFrame> count of frames to be discarded: 1, \d+)");
  for (const std::string& line : discards) EXPECT_TRUE(std::regex_match(line, discardLine)) << line;
  // What is not accounted for is still buffered.
  EXPECT_EQ(accounted.size(), last);
  EXPECT_EQ(last + buffer->getBufferedDelay() / 20, kPackets * kFramesPerPacket);

  // The burst added 1.2 s; the delay control takes it back to its limit of 600 ms.
  ASSERT_EQ(peakDelays.size(), 2u);
  EXPECT_GT(peakDelays[0], 1000u);
  EXPECT_LE(peakDelays[1], 640u);
  channel.clock.settle();
  EXPECT_FALSE(channel.events.lengths.empty());
}

TEST(JitterBuffer, FramesThatCameTooLateMakeTheDelayControlAddEmptyFrames) {
  for (const bool late : {false, true}) {
    JitterChannel channel;
    auto buffer = channel.makeBuffer(20, 1);
    buffer->setPrefetchCount(1);
    // Every 50th frame comes three ticks late: by then it was played through as lost.
    uint32_t withheld = 0;
    for (uint32_t seq = 1; seq <= 400; ++seq) {
      if (late && seq % 50 == 0) {
        withheld = seq;
      } else {
        put(*buffer, seq, 1000 + seq);
      }
      if (withheld != 0 && seq == withheld + 3) {
        put(*buffer, withheld, 1000 + withheld);  // late, until the delay control has added enough
        withheld = 0;
      }
      channel.clock.advance(20);
      get(*buffer);
    }
    channel.clock.settle();
    ASSERT_FALSE(channel.events.lengths.empty()) << late;
    if (late) {
      EXPECT_GT(channel.listener.count('e'), 0u) << "the late frames ask for more delay";
      EXPECT_GE(channel.events.lengths.front().bufferLenMs, 20u);
    } else {
      EXPECT_EQ(channel.listener.count('e'), 0u) << "frames in time need no more delay";
    }
  }
}
