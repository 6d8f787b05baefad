#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "medialink/AudioLinkTcp.h"
#include "medialink/AudioLinkUdp.h"
#include "tests/support/CallRig.h"

namespace calltest {
namespace {

// What a failure of the master proxy costs a call with the default settings, as the listener hears it on the rig's
// clock: the figures of the failure table in docs/architecture.md. Each bound follows from the links' timers. A
// no-data watchdog checks once per period from its link's login and gives the link up at the first check that comes
// more than a period after the last packet that the link took itself (an answer to its ping, not voice); so it fires
// more than one period and at most two after those packets stop.
constexpr uint32_t kUdpNoDataMs = AudioLinkUdp::kDefaultNoDataMs;
constexpr uint32_t kTcpNoDataMs = AudioLinkTcp::kNoDataMs;
// A master hears its proxy at least once a keep-alive, the answer to its ping, so the last of its own packets before
// a failure came at most that long before it.
constexpr uint32_t kUdpKeepAliveMs = AudioLinkUdp::kDefaultKeepAliveMs;
constexpr uint32_t kTcpKeepAliveMs = AudioLinkTcp::kKeepAliveMs;
// Once the way is open again, new logins on the in-memory network and the listener's buffer filling up before it
// plays: well under a second.
constexpr uint32_t kTakeoverMs = 1000;

/// What the listener heard around a failure.
struct Cost {
  uint64_t silentMs = 0;  ///< The longest time in which no frame played.
  /// From the end of that silence to the last moment at which the buffer held more than before the failure.
  uint64_t bufferHighMs = 0;
  uint32_t lostFrames = 0;  ///< Spoken after the failure and never played.
};

class FailureCost : public CallRig {
 protected:
  /// The call settles, then `fault` strikes the master proxy (the same one for both users) while the speaker goes on
  /// talking for `windowMs`.
  Cost measure(const std::function<void(uint32_t masterIp)>& fault, uint32_t windowMs) {
    start();
    // The buffer's usual delay: the most it holds while the call runs undisturbed.
    uint32_t usualDelayMs = 0;
    for (uint32_t passed = 0; passed < kSettleMs; passed += kFrameMs) {
      step();
      usualDelayMs = std::max(usualDelayMs, bufferedMs());
    }
    const uint32_t master = speakerMaster();
    EXPECT_TRUE(userAt(master, kListenerUid).master);
    fault(master);

    Cost cost;
    const rig::SpeakerPlayout before = heard();
    uint64_t lastPlayedAt = clock.elapsedMs(), resumedAt = lastPlayedAt, lastHighAt = 0;
    uint32_t played = before.played;
    for (uint32_t passed = 0; passed < windowMs; passed += kFrameMs) {
      step();
      const uint64_t now = clock.elapsedMs();
      if (heard().played != played) {
        played = heard().played;
        if (now - lastPlayedAt > cost.silentMs) {
          cost.silentMs = now - lastPlayedAt;
          resumedAt = now;
        }
        lastPlayedAt = now;
      }
      if (bufferedMs() > usualDelayMs) lastHighAt = now;
    }
    cost.bufferHighMs = lastHighAt > resumedAt ? lastHighAt - resumedAt : 0;
    const rig::SpeakerPlayout after = heard();
    cost.lostFrames = (after.lastFrame - before.lastFrame) - (after.played - before.played);
    EXPECT_EQ(after.corrupt, 0U);
    EXPECT_EQ(after.outOfOrder, 0U);
    RecordProperty("usual_delay_ms", std::to_string(usualDelayMs));
    RecordProperty("silent_ms", std::to_string(cost.silentMs));
    RecordProperty("buffer_high_ms", std::to_string(cost.bufferHighMs));
    return cost;
  }

  /// From now on the network loses every datagram that `lost` picks.
  void loseDatagrams(std::function<bool(os::Endpoint from, os::Endpoint to)> lost) {
    network.setDatagramRule([lost = std::move(lost)](os::Endpoint from, os::Endpoint to, std::string_view) {
      return lost(from, to) ? std::nullopt : std::optional<uint32_t>{0};
    });
  }

  uint32_t speakerMaster() {
    for (uint32_t ip : proxyIps) {
      if (speakerAt(ip).master) return ip;
    }
    ADD_FAILURE() << "the speaker has no master proxy";
    return proxyIps.front();
  }

  /// One frame's time: the speaker says a frame and the listener plays one.
  void step() {
    speaker->engine->speak(kCodec, kFrameSize);
    tick();
  }
  uint32_t bufferedMs() { return listener->engine->getCurJitterTime(kSpeakerUid); }

  static constexpr uint32_t kSettleMs = 10000;
};

TEST_F(FailureCost, AMasterThatClosesItsSocketsCostsNoFrame) {
  // The closed connection is heard at once, and the slave is logged in already: it becomes master within the time
  // that the buffer covers.
  const Cost cost = measure([&](uint32_t master) { proxyAt(master).kill(); }, 10000);
  EXPECT_EQ(cost.lostFrames, 0U);
  EXPECT_LE(cost.silentMs, kFrameMs);
  EXPECT_EQ(cost.bufferHighMs, 0U);
}

TEST_F(FailureCost, AMasterThatFallsSilentIsLeftOnlyByItsTcpWatchdog) {
  // The UDP watchdog always gives up first (it fires at most two of its periods after the silence began, the TCP one
  // no sooner than a period less a keep-alive), and voice falls back to TCP on the same proxy, which stays silent.
  // Only the TCP watchdog moves voice to the slave.
  static_assert(2 * kUdpNoDataMs < kTcpNoDataMs - kTcpKeepAliveMs);
  const Cost cost = measure([&](uint32_t master) { proxyAt(master).faults().stopReading.store(true); }, 150000);
  EXPECT_GT(cost.silentMs, kTcpNoDataMs - kTcpKeepAliveMs);
  EXPECT_LE(cost.silentMs, 2 * kTcpNoDataMs + kTakeoverMs);
  EXPECT_EQ(cost.bufferHighMs, 0U);
}

/// UDP lost one way between the users and their master proxy, with TCP unharmed.
struct OneWay {
  const char* name;
  bool towardProxy;
};

class UdpLostOneWay : public FailureCost, public ::testing::WithParamInterface<OneWay> {};

TEST_P(UdpLostOneWay, CostsAUdpWatchdogRound) {
  // Whichever way is lost, one side's UDP link hears nothing more: the listener's when nothing comes down, the
  // speaker's when its pings go unanswered. Its watchdog gives UDP up, the leave reaches the proxy over TCP, and
  // voice goes on over TCP at once.
  const Cost cost = measure(
      [&](uint32_t master) {
        const bool towardProxy = GetParam().towardProxy;
        loseDatagrams([master, towardProxy](os::Endpoint from, os::Endpoint to) {
          return (towardProxy ? to.ip : from.ip) == master;
        });
      },
      60000);
  EXPECT_GT(cost.silentMs, kUdpNoDataMs - kUdpKeepAliveMs);
  EXPECT_LE(cost.silentMs, 2 * kUdpNoDataMs + kTakeoverMs);
  EXPECT_EQ(cost.bufferHighMs, 0U);
}

INSTANTIATE_TEST_SUITE_P(EachWay, UdpLostOneWay,
                         ::testing::Values(OneWay{"TowardTheProxy", true}, OneWay{"FromTheProxy", false}),
                         [](const ::testing::TestParamInfo<OneWay>& param) { return std::string(param.param.name); });

TEST_F(FailureCost, VoiceTakesTcpAsSoonAsTheListenerLeavesUdp) {
  start();
  const uint32_t master = speakerMaster();
  loseDatagrams([master](os::Endpoint from, os::Endpoint /*to*/) { return from.ip == master; });
  const auto listenerLeft = [&] {
    return std::ranges::any_of(proxyAt(master).received(), [](const rig::ProxyArrival& arrival) {
      return arrival.uri == ps::PLeaveMediaProxyUdp::kUri && !arrival.overUdp && arrival.uid == kListenerUid;
    });
  };
  uint32_t passed = 0;
  for (; !listenerLeft() && passed < 2 * kUdpNoDataMs + kTakeoverMs; passed += kFrameMs) step();
  ASSERT_TRUE(listenerLeft());

  // From the leave on, the proxy sends the listener its voice over TCP, and the buffer plays it within a takeover.
  const uint32_t playedAtLeave = heard().played;
  for (passed = 0; heard().played == playedAtLeave && passed <= 2 * kTakeoverMs; passed += kFrameMs) step();
  EXPECT_LE(passed, kTakeoverMs);
}

}  // namespace
}  // namespace calltest
