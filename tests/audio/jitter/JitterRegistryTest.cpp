/*
 * Checks how settings kept per channel id reach jitter buffers, both those that exist and those
 * made later, and what remains once the channel is gone. The tests call the static setters with an
 * id from freshSid, drive buffers through put and get, and read the effect from the listener or
 * from how many frames a buffer takes in before it first plays. The last test runs a putter, a
 * settings changer and the player on three threads at once.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "tests/audio/jitter/JitterRig.h"

using jitter_test::EventLog;
using jitter_test::get;
using jitter_test::Heard;
using jitter_test::JitterChannel;
using jitter_test::put;
using jitter_test::RecordingListener;

namespace {

void putRun(CAudioJitterBuffer& buffer, uint32_t first, uint32_t frames) {
  for (uint32_t seq = first; seq < first + frames; ++seq) put(buffer, seq, 1000 + seq);
}

/// How many frames the buffer waits for before it plays, up to `limit`.
uint32_t framesBeforePlay(CAudioJitterBuffer& buffer, uint32_t limit = 40) {
  // One put and one get per step make the result the prefetch count in force: with a count of 5
  // the first four gets give nothing and the fifth plays. Numbering starts at 1 on each call, so
  // the buffer must be new or just reset. 0 means that nothing played within the limit.
  for (uint32_t seq = 1; seq <= limit; ++seq) {
    put(buffer, seq, 1000 + seq);
    if (get(buffer)) return seq;
  }
  return 0;
}

}  // namespace

TEST(JitterRegistry, NewBuffersStartFromTheChannelsSavedSettingsAndExistingOnesFollowChanges) {
  JitterChannel channel;
  CAudioJitterBuffer::savePrefetchCount4Sid(channel.sid, 5);
  CAudioJitterBuffer::setSwitchFlags4Sid(channel.sid, kJitterQuietClear);
  auto buffer = channel.makeBuffer();
  auto other = channel.makeBuffer();
  EXPECT_EQ(framesBeforePlay(*buffer), 5u);

  // Quiet clearing came with the flags; taking them away reaches the buffer that exists.
  other->setPrefetchCount(500);
  // At 20 ms a frame there is room for 150, so the 151st put forces a clear of 30, which the quiet
  // flag hides from the listener.
  putRun(*other, 1, 151);
  EXPECT_EQ(channel.listener.count('d'), 0u);
  CAudioJitterBuffer::setSwitchFlags4Sid(channel.sid, 0);
  // The clear left 120 frames plus the new one. Another 29 bring 121 back to 150, and the
  // thirtieth forces a second clear, now reported.
  putRun(*other, 152, 30);
  EXPECT_EQ(channel.listener.count('d'), 30u);

  // A prefetch count of 0 has every buffer choose its own again: four packets' worth in low-loss mode.
  CAudioJitterBuffer::setPrefetchCount4Sid(channel.sid, 0);
  buffer->reset();
  EXPECT_EQ(framesBeforePlay(*buffer), 4u);
  EXPECT_EQ(framesBeforePlay(*channel.makeBuffer()), 4u) << "and so do the buffers made later";
}

TEST(JitterRegistry, AStreamTypeChangeGivesABufferWithoutFrameDurationItsCapacity) {
  JitterChannel channel;
  auto buffer = channel.makeBuffer(/*frameMs=*/0);
  buffer->setPrefetchCount(1);
  CAudioJitterBuffer::setStreamType4Sid(channel.sid, 2);
  putRun(*buffer, 1, 3);
  EXPECT_EQ(get(*buffer)->seq, 1u) << "nothing cleared";
}

TEST(JitterRegistry, ABufferThatOutlivesItsChannelPlaysOnSilentlyAndLeavesNoEntry) {
  std::unique_ptr<CAudioJitterBuffer> orphan;
  uint32_t sid = 0;
  {
    JitterChannel channel;
    sid = channel.sid;
    CAudioJitterBuffer::setSwitchFlags4Sid(sid, kJitterBestDelay);
    orphan = channel.makeBuffer();
    // The channel's listener dies with this block while the buffer lives on, so the buffer has to
    // let go of it here.
    orphan->setListener(nullptr);
    CAudioJitterBuffer::clearJitters4Sid(sid);
  }
  // The channel and its statistics are gone; the engine still plays.
  rig::ManualClock clock;
  ProtoTaskThread thread;
  AudioEventSignalTable signals;
  EventLog events(signals);
  RecordingListener listener;
  orphan->setListener(&listener);
  orphan->setFrameDuration(20);
  // 200 ms of 20 ms frames make 10.
  EXPECT_EQ(framesBeforePlay(*orphan), 10u) << "the default delay, without the channel's figures";
  orphan->setPrefetchCount(7);
  orphan.reset();
  clock.settle();
  EXPECT_EQ(events.total(), 0u);
  EXPECT_EQ(listener.heard.front(), (Heard{'p', 1}));

  // Neither the prefetch count nor the destruction brought the channel's entry back.
  auto sink = std::make_shared<StatEventSink>(thread, signals);
  CAudioJitterBuffer fresh(sid, sink);
  fresh.setFrameDuration(20);
  // A best-delay flag left in the registry would give 10 here, and a count saved by the orphan 7;
  // 4 shows that neither is there.
  EXPECT_EQ(framesBeforePlay(fresh), 4u);
  sink->detach();
}

TEST(JitterRegistry, DiscardCountsAreTheProcessesAndZeroedWhenTaken) {
  // The counts belong to the process, so whatever earlier tests left behind is taken out first.
  CAudioJitterBuffer::popDiscardStatic();
  {
    JitterChannel channel;
    auto buffer = channel.makeBuffer(20, 1);
    buffer->setPrefetchCount(500);
    putRun(*buffer, 1, 151);
    get(*buffer);
    buffer->reset();
  }
  const JitterDiscardCounts counts = CAudioJitterBuffer::popDiscardStatic();
  // The 151st frame clears 30, and the reset gives up the 121 still held.
  EXPECT_EQ(counts.lowLost, (std::array<uint32_t, 3>{121, 30, 0}));
  EXPECT_EQ(counts.lowDelay, (std::array<uint32_t, 3>{}));
  EXPECT_EQ(counts.counts, (std::vector<uint32_t>{151, 151, 1, 0}));
  EXPECT_EQ(CAudioJitterBuffer::popDiscardStatic().counts, (std::vector<uint32_t>{0, 0, 0, 0}));
}

namespace {

/// Asks the buffer about itself from its callbacks, as an engine may.
class AskingListener final : public protocol::session::IJitterBufferListener {
 public:
  CAudioJitterBuffer* buffer = nullptr;
  std::atomic<uint32_t> lastPlayed{0};
  std::atomic<bool> outOfOrder{false};

  void onFrameDiscarded(uint32_t /*seq*/) override { (void)buffer->getBufferedDelay(); }
  // These calls go back into the buffer from inside its own callback; a buffer that held a plain
  // mutex while calling out would hang here.
  void onFrameLost(uint32_t seq) override { (void)buffer->getSeqDelay(seq); }
  void onFramePlayed(uint32_t seq, uint8_t /*flags*/) override {
    // exchange returns the previous seq, so a repeated frame sets the flag as well as a step back.
    if (seq <= lastPlayed.exchange(seq)) outOfOrder = true;
    (void)buffer->getBufferedDelay();
  }
  void onEmptyFrame(uint32_t /*seq*/) override {}
};

}  // namespace

TEST(JitterRegistry, ChannelSettingsReachABufferWhileTheEnginePutsAndPlays) {
  JitterChannel channel;
  auto buffer = channel.makeBuffer();
  AskingListener listener;
  listener.buffer = buffer.get();
  buffer->setListener(&listener);
  std::atomic<bool> done{false};

  std::thread putter([&] {
    for (uint32_t seq = 1; seq <= 20'000; ++seq) put(*buffer, seq, seq / 2);
    done = true;
  });
  std::thread settings([&] {
    for (uint32_t i = 0; !done; ++i) {
      CAudioJitterBuffer::setSwitchFlags4Sid(channel.sid, (i & 1) != 0 ? 0x7FF : 0);
      CAudioJitterBuffer::setPrefetchCount4Sid(channel.sid, i % 8);
      CAudioJitterBuffer::setStreamType4Sid(channel.sid, i % 3);
      CAudioJitterBuffer::setLowLostParams4Sid(channel.sid, i);
      // A buffer made and destroyed on each turn changes the set of registered buffers while the
      // setters walk it.
      auto passing = channel.makeBuffer();
      passing->setPrefetchCount(i % 5);
    }
  });
  while (!done) get(*buffer, true, -20);
  putter.join();
  settings.join();
  EXPECT_FALSE(listener.outOfOrder);
}
