/*
 * Checks what the switch flags of a channel change in a buffer's behaviour. The tests set the
 * flags before makeBuffer, because a new buffer starts from the settings saved for its channel,
 * then put runs of frames and move the manual clock where timed work is due. Results are read from
 * the frames handed out, from the listener, or from the statistics log, which is looked at after
 * clock.settle has let the messages through.
 */
#include <gtest/gtest.h>

#include "tests/audio/jitter/JitterRig.h"

using jitter_test::get;
using jitter_test::Heard;
using jitter_test::JitterChannel;
using jitter_test::Played;
using jitter_test::put;

namespace {

void putRun(CAudioJitterBuffer& buffer, uint32_t first, uint32_t frames) {
  for (uint32_t seq = first; seq < first + frames; ++seq) put(buffer, seq, 1000 + seq);
}

/// Gets twice, half a second apart, so that the second runs the delay adjustment.
std::optional<Played> getAfterAdjust(JitterChannel& channel, CAudioJitterBuffer& buffer) {
  get(buffer);
  channel.clock.advance(500);
  return get(buffer);
}

}  // namespace

TEST(JitterSwitchFlags, PrefetchAdjustFillsUpToANewPrefetchCountWithEmptyFrames) {
  JitterChannel channel;
  CAudioJitterBuffer::setSwitchFlags4Sid(channel.sid, kJitterPrefetchAdjust);
  auto buffer = channel.makeBuffer();
  buffer->setPrefetchCount(2);
  putRun(*buffer, 1, 2);
  ASSERT_EQ(get(*buffer)->seq, 1u);
  buffer->setPrefetchCount(10);  // one frame buffered: nine short
  channel.clock.advance(500);
  for (int i = 0; i < 9; ++i) {
    const auto played = get(*buffer);
    // A filling tick succeeds with empty data, which sets it apart from a dry or waiting buffer,
    // where get gives nothing.
    ASSERT_TRUE(played);
    EXPECT_TRUE(played->data.empty());
  }
  // The fill takes the place of playout for nine ticks and uses up no buffered frame, so seq 2 is
  // still next.
  EXPECT_EQ(get(*buffer)->seq, 2u);
  EXPECT_EQ(channel.listener.count('e'), 9u);
}

TEST(JitterSwitchFlags, BestDelayChoosesThePrefetchCountFromTheChannelsFigures) {
  struct Case {
    uint32_t savedPrefetch, bestDelayMs, expected;
    PrefetchReason reason;
  };
  const Case cases[] = {
      {6, 300, 6, PrefetchReason::kConfigured},
      {0, 300, 15, PrefetchReason::kBestDelay},
      {0, 0, 10, PrefetchReason::kDefaultTimeDelay},  // 200 ms of 20 ms frames
  };
  for (const Case& test : cases) {
    JitterChannel channel;
    CAudioJitterBuffer::setSwitchFlags4Sid(channel.sid, kJitterBestDelay);
    CAudioJitterBuffer::savePrefetchCount4Sid(channel.sid, test.savedPrefetch);
    // The figure is stored per speaker; 42 is the uid that put gives its frames by default, so the
    // buffer finds it. 300 / 20 makes 15 frames.
    CAudioJitterBuffer::setBestDelay4Sid(channel.sid, 42, test.bestDelayMs);
    auto buffer = channel.makeBuffer();
    // One frame short must stay silent and one more must play, which pins the count exactly
    // instead of just giving a lower bound.
    putRun(*buffer, 1, test.expected - 1);
    EXPECT_FALSE(get(*buffer)) << test.expected;
    putRun(*buffer, test.expected, 1);
    EXPECT_TRUE(get(*buffer)) << test.expected;
    channel.clock.settle();
    if (test.savedPrefetch != 0) continue;  // chosen by the setting, not by the buffer
    ASSERT_EQ(channel.events.prefetches.size(), 1u);
    EXPECT_EQ(channel.events.prefetches[0].reason, test.reason);
    EXPECT_EQ(channel.events.prefetches[0].prefetchCount, test.expected);
    EXPECT_EQ(channel.events.prefetches[0].uid, 42u);
  }
}

TEST(JitterSwitchFlags, RefusedFramesCountTowardTheDelayControlOnlyWhenAsked) {
  for (const uint32_t flags : {0u, uint32_t{kJitterLogRefusedArrival}}) {
    JitterChannel channel;
    CAudioJitterBuffer::setSwitchFlags4Sid(channel.sid, flags);
    // Capacity is 3000 / 10, so the 200 frames put below fit without a clear.
    auto buffer = channel.makeBuffer(10, 1);  // room for 300 frames
    buffer->setPrefetchCount(1);
    putRun(*buffer, 1, 1);
    ASSERT_TRUE(get(*buffer));
    putRun(*buffer, 2, 200);
    // The 150 refused frames are the same in both runs; they lead to a length message just in the
    // run whose flag has them counted.
    for (uint32_t i = 0; i < 150; ++i) EXPECT_FALSE(put(*buffer, 40'000 + i, 7)) << "too far ahead";
    getAfterAdjust(channel, *buffer);
    channel.clock.settle();
    EXPECT_EQ(channel.events.lengths.size(), flags == 0 ? 0u : 1u) << flags;
  }
}

TEST(JitterSwitchFlags, QuietFlagsKeepClearingAndDiscardingFromTheListener) {
  struct Case {
    uint32_t flags;
    size_t reported;
  };
  // A full buffer of 150 keeps 120; the fill-level discard gives up 50 ms, two frames.
  const Case clearing[] = {{0, 30}, {kJitterQuietClear, 0}};
  for (const Case& test : clearing) {
    JitterChannel channel;
    CAudioJitterBuffer::setSwitchFlags4Sid(channel.sid, test.flags);
    auto buffer = channel.makeBuffer();
    buffer->setPrefetchCount(500);
    putRun(*buffer, 1, 151);
    EXPECT_EQ(channel.listener.count('d'), test.reported) << test.flags;
  }
  const Case discarding[] = {{kJitterFillDiscard, 2}, {kJitterFillDiscard | kJitterQuietDiscard, 0}};
  for (const Case& test : discarding) {
    JitterChannel channel;
    CAudioJitterBuffer::setSwitchFlags4Sid(channel.sid, test.flags);
    auto buffer = channel.makeBuffer();
    // A count far above the capacity keeps the buffer from playing, so the gets below run the
    // adjustment without taking frames.
    buffer->setPrefetchCount(500);
    // 110 frames lie above the top fill level, 2000 / 20 = 100, yet below the capacity of 150, so
    // the discard acts and no clear does. 50 / 20 rounds down to the two frames given up.
    putRun(*buffer, 1, 110);
    getAfterAdjust(channel, *buffer);
    EXPECT_EQ(channel.listener.count('d'), test.reported) << test.flags;
    // Lowering the count lets the buffer play, which shows that the frames went in the quiet case
    // too, where the listener heard nothing.
    buffer->setPrefetchCount(1);
    EXPECT_EQ(get(*buffer)->seq, 3u) << "the two oldest went";
  }
}

TEST(JitterSwitchFlags, GetTimesReportTheGetsThatAClearShowsWereMissed) {
  JitterChannel channel;
  CAudioJitterBuffer::setSwitchFlags4Sid(channel.sid, kJitterGetTimes);
  auto buffer = channel.makeBuffer();
  buffer->setPrefetchCount(500);
  for (int i = 0; i < 10; ++i) {
    get(*buffer);
    channel.clock.advance(20);
  }
  putRun(*buffer, 1, 151);
  channel.clock.settle();
  ASSERT_EQ(channel.events.missedGets.size(), 1u);
  // This equals the frames removed by the clear that the 151st put forces, 150 - 120, and not the
  // ten gets made above.
  EXPECT_EQ(channel.events.missedGets[0].count, 30u);
  EXPECT_EQ(channel.events.missedGets[0].uid, 42u);
}

TEST(JitterSwitchFlags, DiscreteClearSpreadsItsRemovalsAndTheSecondaryListGivesThemBack) {
  struct Case {
    uint32_t flags;
    char removedHeardAs;  // how the first removed frame is heard at its turn
    bool someComeBack;
  };
  // A removed frame is heard as lost when its turn comes. With the secondary list it is kept
  // aside, so some are played after all and the first that is not is heard as discarded.
  const Case cases[] = {{kJitterDiscreteClear, 'l', false}, {kJitterDiscreteClear | kJitterSecondary, 'd', true}};
  for (const Case& test : cases) {
    JitterChannel channel;
    CAudioJitterBuffer::setSwitchFlags4Sid(channel.sid, test.flags);
    auto buffer = channel.makeBuffer();
    buffer->setPrefetchCount(1);
    putRun(*buffer, 1, 151);
    EXPECT_EQ(channel.listener.count('d'), 0u) << "a spread clear reports nothing at once";
    std::vector<uint32_t> removed;
    // Plays until the buffer is dry, so that each removed frame reaches its turn and is reported.
    while (get(*buffer)) {
    }
    uint32_t expected = 1;
    for (const Heard& item : channel.listener.heard) {
      EXPECT_EQ(item.seq, expected++) << "every frame once, in order";
      if (item.kind != 'p') removed.push_back(item.seq);
    }
    EXPECT_EQ(expected, 152u);
    ASSERT_FALSE(removed.empty());
    EXPECT_GT(removed.front(), 1u) << "not the oldest";
    // The loop above showed seq n at index n - 1, which is why the seq can serve as an index here.
    EXPECT_EQ(channel.listener.heard[removed.front() - 1].kind, test.removedHeardAs);
    // The clear took out 30 frames; those not heard as lost or discarded must have been played.
    const size_t cameBack = 30 - removed.size();
    EXPECT_EQ(cameBack > 0, test.someComeBack) << test.flags;
  }
}
