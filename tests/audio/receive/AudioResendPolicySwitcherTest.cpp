/*
 * Drives an AudioResendPolicySwitcher with server parameters and packet arrivals, and recognises
 * the policy in charge by which list of the fake channel fills: single resends for the normal one,
 * NAKs for the batched one. Tests with a ManualClock move time by hand, so batched rounds can be
 * checked at exact moments. The last test lets packets and control calls race on real threads
 * instead, and so checks only that something was asked for.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "audio/receive/AudioResendPolicySwitcher.h"
#include "rig/ManualClock.h"
#include "tests/audio/receive/ResendFakes.h"

namespace {

using resendtest::FakeArrivalEngine;
using resendtest::FakeResendChannel;
using resendtest::multiParams;

constexpr uint32_t kUid = 42;

/// Sends a packet after a gap of one and tells how the channel was asked for it.
enum class Asked { kNothing, kPerPacket, kByNak };

// Leaves `seq` one step past the last packet sent, so that the next call goes on without a further
// gap: from 100 it sends 100 and 104, misses 102 and ends at 106. All four lists are emptied,
// which keeps one call's records out of the next. kByNak needs NAKs and no single resends; with
// both present the answer is kPerPacket.
Asked askFor(AudioResendPolicySwitcher& switcher, FakeResendChannel& channel, uint32_t& seq) {
  switcher.onVoice(kUid, seq);
  seq += 4;
  switcher.onVoice(kUid, seq);
  seq += 2;
  const bool perPacket = !channel.takeResends().empty();
  const bool byNak = !channel.takeNaks().empty();
  channel.takeRequests();
  channel.takeNotices();
  if (perPacket == byNak) return perPacket ? Asked::kPerPacket : Asked::kNothing;
  return perPacket ? Asked::kPerPacket : Asked::kByNak;
}

TEST(ResendPolicySwitcher, FollowsTheServersMultiResendSwitch) {
  rig::ManualClock clock;
  FakeResendChannel channel;
  AudioResendPolicySwitcher switcher(channel);
  uint32_t seq = 100;

  EXPECT_EQ(switcher.getMode(), ResendMode::kNormal);
  EXPECT_EQ(askFor(switcher, channel, seq), Asked::kPerPacket);

  switcher.onMultiResendParams(multiParams(false));  // off while off: nothing changes
  EXPECT_EQ(switcher.getMode(), ResendMode::kNormal);
  EXPECT_EQ(askFor(switcher, channel, seq), Asked::kPerPacket);

  switcher.onMultiResendParams(multiParams(true, 300, 100, 200));
  EXPECT_EQ(switcher.getMode(), ResendMode::kMulti);
  seq += 1000;  // the new policy learns the speaker afresh
  EXPECT_EQ(askFor(switcher, channel, seq), Asked::kByNak);

  switcher.onMultiResendParams(multiParams(true, 300, 100, 200));  // on while on: same policy, same speakers
  EXPECT_EQ(switcher.getMode(), ResendMode::kMulti);
  // The last packet was `seq` - 2, so two are missing here. The NAK shows that the speaker is
  // still known: a fresh policy would only learn it from this packet.
  switcher.onVoice(kUid, seq + 4);
  EXPECT_FALSE(channel.takeNaks().empty());
  seq += 6;

  switcher.onMultiResendParams(multiParams(false));
  EXPECT_EQ(switcher.getMode(), ResendMode::kNormal);
  EXPECT_EQ(askFor(switcher, channel, seq), Asked::kPerPacket);
  clock.advance(1000);
  EXPECT_TRUE(channel.takeNaks().empty());  // the batched rounds ended with their policy
}

TEST(ResendPolicySwitcher, HandsItsEngineToTheBatchedPolicyItMakesLater) {
  rig::ManualClock clock;
  FakeResendChannel channel;
  FakeArrivalEngine engine;
  AudioResendPolicySwitcher switcher(channel);
  // Set while the normal policy is in charge, so the questions below show that the switcher kept
  // the engine and passed it on at the switch. They are packet questions, not frame questions,
  // because onVoice brings whole packets.
  switcher.setAudioEngine(&engine);
  switcher.onMultiResendParams(multiParams(true, 300, 100, 200));
  switcher.onVoice(kUid, 100);
  switcher.onVoice(kUid, 104);
  clock.advance(200);
  EXPECT_EQ(engine.questions, (std::vector<FakeArrivalEngine::Question>{{false, kUid, 102}, {false, kUid, 102}}));
}

TEST(ResendPolicySwitcher, StopEndsTheRoundsUntilTheServerSwitchesAgain) {
  rig::ManualClock clock;
  FakeResendChannel channel;
  AudioResendPolicySwitcher switcher(channel);
  switcher.onMultiResendParams(multiParams(true, 300, 100, 200));
  switcher.onVoice(kUid, 100);
  switcher.stop();
  clock.advance(1000);
  EXPECT_TRUE(channel.takeNaks().empty());

  switcher.onMultiResendParams(multiParams(true, 300, 100, 200));
  switcher.onVoice(kUid, 100);
  // There is no gap here; the NAK comes from 200 ms without another packet after 100.
  clock.advance(200);
  EXPECT_FALSE(channel.takeNaks().empty());
}

TEST(ResendPolicySwitcher, ResetAndRemovalReachThePolicy) {
  rig::ManualClock clock;
  FakeResendChannel channel;
  AudioResendPolicySwitcher switcher(channel);
  switcher.onVoice(1, 100);
  switcher.removeUser(1);
  // A speaker still known from 100 would have 102 to 108 asked for. The reset below is checked by
  // the same gap, against the batched policy.
  switcher.onVoice(1, 110);
  EXPECT_TRUE(channel.takeResends().empty());

  switcher.onMultiResendParams(multiParams(true, 300, 100, 200));
  switcher.onVoice(2, 100);
  switcher.reset();
  switcher.onVoice(2, 110);
  EXPECT_TRUE(channel.takeNaks().empty());
}

// On the system clock, with a real round thread: packets, switches, resets and the engine's change race one another,
// and the switcher's destruction joins the thread.
TEST(ResendPolicySwitcher, SurvivesPacketsSwitchesAndRoundsOnTheirOwnThreads) {
  FakeResendChannel channel;
  FakeArrivalEngine engine;
  engine.wanted = [](const FakeArrivalEngine::Question&) { return true; };
  std::atomic<bool> done = false;
  {
    // The inner scope destroys the switcher while the channel and the engine still exist, and
    // before the channel is read.
    AudioResendPolicySwitcher switcher(channel);
    switcher.setAudioEngine(&engine);
    std::thread packets([&] {
      for (uint32_t i = 0; i < 20'000; ++i) {
        const uint32_t uid = i % 3;
        // Each speaker gets every third `i`, so its numbers normally step by 6 and miss two
        // packets. The extra 6 widens the gap before it and makes the next packet a duplicate: `i`
        // = 0 and `i` = 3 both send 6.
        const uint32_t seq = i * 2 + (i % 5 == 0 ? 6 : 0);
        if (uid == 2) {
          const uint32_t frames[] = {seq, seq + 1};
          switcher.onQualityVoice(uid, seq, frames);
        } else {
          switcher.onVoice(uid, seq);
        }
      }
      done = true;
    });
    std::thread control([&] {
      // Runs until the last packet is in, so switches keep falling between packets; three rounds
      // of four turn the batched policy on.
      for (uint32_t i = 0; !done; ++i) {
        switcher.onMultiResendParams(multiParams(i % 4 != 3, 300, 1, 1));
        if (i % 7 == 0) switcher.reset();
        if (i % 11 == 0) switcher.removeUser(1);
        if (i % 13 == 0) switcher.stop();
        (void)switcher.getMode();
        std::this_thread::yield();
      }
    });
    packets.join();
    control.join();
  }
  // Scheduling decides which policy saw which gap, so either list will do.
  EXPECT_FALSE(channel.takeResends().empty() && channel.takeNaks().empty());
}

}  // namespace
