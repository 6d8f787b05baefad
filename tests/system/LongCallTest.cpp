#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#if __has_include(<sanitizer/allocator_interface.h>)
#include <sanitizer/allocator_interface.h>
#else
// GCC ships no header for the sanitizer allocator's interface, though its runtime has it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();  // NOLINT(bugprone-reserved-identifier)
#endif
#else
#include <malloc.h>
#endif

#include "audiosdk/HostRequest.h"
#include "audiosdk/PropertyBlocks.h"
#include "tests/support/CallRig.h"

namespace calltest {
namespace {

constexpr uint32_t kMinutes = 60;
/// When the heap has settled: every channel has filled what it keeps of its speakers, traces and reports.
constexpr uint32_t kSettledMinutes = 20;

/// The bytes that the process's allocator has handed out and not taken back. A sanitizer's allocator keeps its own
/// count, and the C library's figures say nothing under it. Windows' C runtime keeps no total, so its heap is walked.
size_t heapInUse() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return __sanitizer_get_current_allocated_bytes();
#elif defined(_WIN32)
  size_t used = 0;
  _HEAPINFO entry{};
  int state = _HEAPOK;
  while ((state = _heapwalk(&entry)) == _HEAPOK)
    if (entry._useflag == _USEDENTRY) used += entry._size;
  EXPECT_EQ(state, _HEAPEND) << "the heap could be walked to its end";
  return used;
#else
  return mallinfo2().uordblks;
#endif
}

/// Ten users in ten channels of one sub-channel, each speaking and hearing the nine others through two proxies at
/// made-up addresses, under some loss, with parity, batched resends, traces and link reports on. Nobody on the rig
/// keeps a note per packet or per event, so that the heap shows only what the channels hold.
class TenSpeakerCall : public ::testing::Test, protected rig::Call {
 protected:
  static constexpr uint32_t kSpeakers = 10;
  static constexpr uint32_t kFirstSid = 630001, kFirstUid = 93001;
  static constexpr uint32_t kMinuteTicks = 60'000 / kFrameMs, kTurnTicks = 12'000 / kFrameMs;

  TenSpeakerCall() {
    ChannelSettings settings;
    settings.parityRows = 2;
    settings.parityCols = 2;
    settings.multiResend = true;
    settings.statUploadLevel = kTraces | kLinkStatus;
    settings.userTrace = kTraceAll;
    startProxies(settings, {kProxyIps[0], kProxyIps[1]});
    for (uint32_t i = 0; i < kSpeakers; ++i) {
      auto client = std::make_unique<Client>(kFirstSid + i, kFirstUid + i, kPid);
      client->host.setKeepNotes(false);
      admit(*client, kJoinedCookie, kJoinedPassword);
      clients.push_back(std::move(client));
    }
    clock.advance(kJoinMs);
    rig::MemoryNetwork::Path lossy;
    lossy.loss = 0.03;
    network.setDefaultPath(lossy);
  }
  ~TenSpeakerCall() override {
    for (const auto& client : clients) dismiss(*client);
    clients.clear();
  }

  /// A minute of the call: each user in turn talks for 12 s, 6 s after the one before, so that two talk at a time,
  /// and says that it stopped at the end of its turn; every engine plays a frame per 20 ms. Then the host asks each
  /// channel to start its round-trip figures afresh, as a host's display does once a minute, having had it measure the
  /// round trips to the others at the minute's start.
  void minute() {
    const protocol::session::SessionEventPeerPing ping;
    for (const auto& client : clients) client->channel->onSessionEvent(&ping);
    constexpr uint32_t kStaggerTicks = kMinuteTicks / kSpeakers;
    for (uint32_t tick = 0; tick < kMinuteTicks; ++tick) {
      for (uint32_t i = 0; i < kSpeakers; ++i) {
        // Ticks into the turn of user i, which may have begun in the minute before.
        const uint32_t into = (tick + kMinuteTicks - i * kStaggerTicks) % kMinuteTicks;
        if (into < kTurnTicks) clients[i]->engine->speak(kCodec, kFrameSize);
        if (into == kTurnTicks) clients[i]->channel->stopVoice(true);
      }
      clock.advance(kFrameMs);
      for (const auto& client : clients) client->engine->play();
    }
    const protocol::session::HostRequestResetRtt reset;
    for (const auto& client : clients) {
      rttSamples += rttProperty(*client).sampleCount;
      client->channel->handleRequest(&reset);
    }
    for (const auto& proxy : proxies) proxy->forgetReceived();
  }

  static const protocol::session::RttProperty& rttProperty(Client& client) {
    void* block = nullptr;
    client.channel->getProperty(protocol::session::RttProperty::kId, &block);
    return *static_cast<const protocol::session::RttProperty*>(block);
  }

  static constexpr uint32_t kTraces = 0x01, kLinkStatus = 0x10, kTraceAll = 0xFF;

  ChannelFolder folder;
  StderrLog log{clock};
  std::vector<std::unique_ptr<Client>> clients;
  /// The round trips measured, as the channels said before each start afresh.
  uint64_t rttSamples = 0;
};

TEST_F(TenSpeakerCall, AnHourAcrossTheClockWrapEndsWithTheHeapItHadAfterTwentyMinutes) {
  const uint32_t startMs = clock.nowMs();
  size_t settled = 0;
  for (uint32_t done = 1; done <= kMinutes; ++done) {
    minute();
    if (done == kSettledMinutes) settled = heapInUse();
  }
  const size_t end = heapInUse();
  const double change = (static_cast<double>(end) - static_cast<double>(settled)) / static_cast<double>(settled);
  EXPECT_LE(change, 0.1) << settled << " bytes after " << kSettledMinutes << " minutes, " << end << " at the end";
  EXPECT_GE(change, -0.1) << settled << " bytes after " << kSettledMinutes << " minutes, " << end << " at the end";
  // The millisecond count wrapped on the way.
  EXPECT_LT(clock.nowMs(), startMs);
  EXPECT_GT(clock.elapsedMs(), uint64_t{kMinutes} * 60'000);

  // The round trips were measured, and each request to start afresh found some.
  EXPECT_GE(rttSamples, uint64_t{kMinutes} * kSpeakers);
  EXPECT_EQ(rttProperty(*clients.front()).sampleCount, 0U);

  // Everyone heard everyone else throughout, intact.
  const uint64_t said = uint64_t{kMinutes} * kTurnTicks;
  for (const auto& listener : clients) {
    for (const auto& speaker : clients) {
      if (speaker == listener) continue;
      const rig::SpeakerPlayout heard = listener->engine->playout(speaker->uid());
      EXPECT_EQ(heard.corrupt, 0U) << listener->uid() << " hearing " << speaker->uid();
      EXPECT_GE(heard.played, said * 9 / 10) << listener->uid() << " hearing " << speaker->uid();
    }
  }
}

}  // namespace
}  // namespace calltest
