#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/tamrin/Framing.h"
#include "protocol/StatisticsDetail.h"
#include "protocol/StatisticsLoss.h"
#include "protocol/StatisticsQuality.h"
#include "protocol/StatisticsTrace.h"
#include "protocol/StatisticsUdpLink.h"
#include "protocol/Voice.h"
#include "tests/statistics/ChannelStatistics.h"

namespace calltest {
namespace {

using testing::HasSubstr;
using testing::StartsWith;

/// Loses chosen datagrams of the speaker's voice on their way down to the listener, by the form they take and the
/// packet's place in the run of that form: the first packet of a form is number 0.
class DownLinkLoss {
 public:
  explicit DownLinkLoss(rig::MemoryNetwork& network) {
    network.setDatagramRule(
        [this](os::Endpoint /*from*/, os::Endpoint /*to*/, std::string_view bytes) { return decide(bytes); });
  }

  /// The first `copies` datagrams of packet `number` of form `uri` vanish.
  void lose(uint32_t uri, uint32_t number, uint32_t copies) {
    const std::lock_guard lock(m_mutex);
    m_toLose[{uri, number}] = copies;
  }

 private:
  std::optional<uint32_t> decide(std::string_view bytes) {
    // Both down-link forms begin their record with the packet's number.
    uint32_t uri = 0, seq = 0;
    if (bytes.size() < framing::kSignalHeaderSize + sizeof seq) return 0;
    std::memcpy(&uri, bytes.data() + 4, sizeof uri);
    if (uri != ps::PChatVoice::kUriDown && uri != ps::PChatQualityVoiceExRes::kUri) return 0;
    std::memcpy(&seq, bytes.data() + framing::kSignalHeaderSize, sizeof seq);
    const std::lock_guard lock(m_mutex);
    const uint32_t first = m_firstSeq.try_emplace(uri, seq).first->second;
    const auto found = m_toLose.find({uri, (seq - first) / kTraditionalPacketStep});
    if (found == m_toLose.end() || found->second == 0) return 0;
    --found->second;
    return std::nullopt;
  }

  std::mutex m_mutex;  // guards both maps; the rule runs on the senders' threads
  std::map<uint32_t, uint32_t> m_firstSeq;
  std::map<std::pair<uint32_t, uint32_t>, uint32_t> m_toLose;
};

/// Fifteen minutes of a channel in which the speaker says two utterances of 400 frames, four to a packet: the first
/// in plain voice, the second, two minutes on, in split voice. On the way down to the listener the pattern is:
///
/// | form  | packet | datagrams lost       | what the listener makes of it                                      |
/// |-------|--------|----------------------|--------------------------------------------------------------------|
/// | plain | 10, 20 | the first            | one request, which goes twice; both answers arrive: 2 receives       |
/// | plain | 30     | all                  | one request, no receive; the engine, playing whole packets, reports  |
/// |       |        |                      | no packet lost                                                      |
/// | split | 10     | the first            | as plain 10                                                         |
/// | split | 20     | all                  | as plain 30, and its four frames are reported lost: one run of four |
///
/// Minute 1, plain: 100 sent, 97 first copies + 2 x 2 answers = 101 received; 3 packets asked for; 99 reach the
/// engine, which plays them whole, and 98 count as played, since packet 0 plays under the number that means none.
/// Minute 3, split: 98 first copies + 2 answers = 100 received; 2 asked for; 99 packets, 396 frames, played; 4 frames
/// lost, of a packet that their neighbours name.
class FifteenMinuteCall : public ChannelStatistics {
 protected:
  static constexpr uint32_t kLossStats = 0x40;
  static constexpr uint32_t kFramesPerPacket = 4, kUtterance = 400, kUtterancePackets = kUtterance / 4;

  /// The speaker alone takes `strategy` from now on, as a new setting from its master proxy.
  void speakerSwitchesTo(ChannelSettings settings, Strategy strategy) {
    settings.strategy = strategy;
    for (const auto& proxy : proxies) {
      proxy->forEachClient([&](rig::ProxyClient& client) {
        if (client.uid == kSpeakerUid && client.tcpLoggedIn && client.master)
          client.sendTcp(rig::greeting(settings)[0]);
      });
    }
  }

  DownLinkLoss loss{network};
};

TEST_F(FifteenMinuteCall, ReportsAndTracesAddUpToThePattern) {
  ChannelSettings settings;
  settings.strategy = Strategy::kTraditional;
  settings.statUploadLevel = kTraces | kLinkStatus | kLossStats;
  settings.userTrace = 1;
  start(settings);
  loss.lose(ps::PChatVoice::kUriDown, 10, 1);
  loss.lose(ps::PChatVoice::kUriDown, 20, 1);
  loss.lose(ps::PChatVoice::kUriDown, 30, 1000);
  loss.lose(ps::PChatQualityVoiceExRes::kUri, 10, 1);
  loss.lose(ps::PChatQualityVoiceExRes::kUri, 20, 1000);
  talk(kUtterance);
  listen(1000);
  untilAfterMinute(2);
  speakerSwitchesTo(settings, Strategy::kContinuous);
  clock.advance(1000);
  talk(kUtterance);
  listen(1000);
  untilAfterMinute(15);

  // The plain minute's trace, inflated.
  const auto packetTraces = statRecords<ps::PAudioDetailTraceZip>(listener->host);
  ASSERT_EQ(packetTraces.size(), 1U);
  const std::vector<std::string>& packets = packetTraces[0].traces.at(kSpeakerUid);
  ASSERT_EQ(packets.size(), kUtterancePackets);
  std::vector<std::tuple<uint32_t, size_t, size_t>> unusual;  // number, resend requests, receives
  for (uint32_t i = 0; i < kUtterancePackets; ++i) {
    const auto [seq, trace] = traceEntry<ps::PacketTrace>(packets[i]);
    EXPECT_EQ(seq, i * kTraditionalPacketStep);
    if (!trace.resendTimes.empty() || trace.recvTimes.size() != 1) {
      unusual.emplace_back(i, trace.resendTimes.size(), trace.recvTimes.size());
    }
  }
  EXPECT_EQ(unusual, (std::vector<std::tuple<uint32_t, size_t, size_t>>{{10, 1, 2}, {20, 1, 2}, {30, 1, 0}}));

  // The split minute's trace: the frames, then the packets.
  const auto frameTraces = statRecords<ps::PAudioDetailTraceFrameZip>(listener->host);
  ASSERT_EQ(frameTraces.size(), 1U);
  const std::vector<std::string>& split = frameTraces[0].traces.at(kSpeakerUid);
  ASSERT_EQ(split.size(), 1 + kUtterance + 1 + kUtterancePackets);
  EXPECT_EQ(tav::Unpack(split[0]).pop_uint32(), kUtterance);
  EXPECT_EQ(tav::Unpack(split[1 + kUtterance]).pop_uint32(), kUtterancePackets);
  unusual.clear();
  for (uint32_t i = 0; i < kUtterancePackets; ++i) {
    const ps::FramePacketTrace trace = traceEntry<ps::FramePacketTrace>(split[2 + kUtterance + i]).second;
    if (!trace.resendTimes.empty() || trace.recvTimes.size() != 1) {
      unusual.emplace_back(i, trace.resendTimes.size(), trace.recvTimes.size());
    }
  }
  EXPECT_EQ(unusual, (std::vector<std::tuple<uint32_t, size_t, size_t>>{{10, 1, 2}, {20, 1, 0}}));
  uint32_t lostFrames = 0;
  for (uint32_t i = 1; i <= kUtterance; ++i) {
    if ((traceEntry<ps::FrameTrace>(split[i]).second.state & 4U) != 0) ++lostFrames;
  }
  EXPECT_EQ(lostFrames, kFramesPerPacket);

  // Every fifth minute's snapshot of loss runs, sent at fifteen: the split frames lost one run of four, right after a
  // played frame; the plain packets none that the engine reported.
  const auto distribution = statRecords<ps::PPkgLossDistr2>(listener->host);
  ASSERT_EQ(distribution.size(), 1U);
  EXPECT_EQ(distribution[0].frameLossDistr,
            (std::vector<uint32_t>{1, kSpeakerUid, kUtterance, kFramesPerPacket, 1, kCodec, 0, 1, 3, 1}));
  EXPECT_EQ(distribution[0].packetLossDistr, (std::vector<uint32_t>{1, kSpeakerUid, 98, 0, 0, kCodec, 0, 0}));
  const auto packetLoss = statRecords<ps::PPkgLossStat3>(listener->host);
  const auto frameLoss = statRecords<ps::PPkgLossStat3_frame>(listener->host);
  ASSERT_EQ(packetLoss.size(), 1U);
  ASSERT_EQ(frameLoss.size(), 1U);
  EXPECT_EQ(std::tie(packetLoss[0].totalCount, packetLoss[0].lostCount, packetLoss[0].lateCount),
            std::make_tuple(kUtterancePackets, 0U, 0U));
  EXPECT_EQ(std::tie(frameLoss[0].totalCount, frameLoss[0].lostCount, frameLoss[0].lateCount),
            std::make_tuple(kUtterance, kFramesPerPacket, 0U));
  // One block for each minute with plays or losses, all of one voice kind.
  const auto quality = statRecords<ps::PAudioStatPer15M>(listener->host);
  ASSERT_EQ(quality.size(), 1U);
  EXPECT_EQ(quality[0].voiceKindStat, (std::vector<uint32_t>{1, 0, 98, 0, 1, 0, kUtterance, kFramesPerPacket}));

  // The listener's master UDP link, each minute: played and lost voice, counted once per packet; it sent none.
  const auto [master, slave] = udpRoles(*listener);
  ASSERT_NE(master, nullptr);
  const auto counts = proxyRecords<ps::PNotifyVoicePkgNum4>(*master, kListenerUid);
  ASSERT_EQ(counts.size(), 15U);
  std::vector<std::pair<uint32_t, uint32_t>> playedLost;
  for (const auto& count : counts) {
    playedLost.emplace_back(count.playVoiceNum, count.lossVoiceNum);
    EXPECT_EQ(count.voiceSendNum, 0U);
  }
  std::vector<std::pair<uint32_t, uint32_t>> expected(15, {0, 0});
  expected[0] = {98, 0};
  expected[2] = {kUtterancePackets - 1, 1};
  EXPECT_EQ(playedLost, expected);

  // The user trace's texts over the master's TCP link: everything kept at the login (which no link could carry when
  // the setting came), the proxy's session text, then one text a minute. A split copy hands its four frames to the
  // engine however often it comes, whose buffer keeps one of each: 100 x 4.
  const std::vector<std::string> texts = traceTexts(kListenerUid);
  ASSERT_EQ(texts.size(), 2U + 15U);
  EXPECT_THAT(texts[0], StartsWith("AbnormalRecords:[]<br/>CurrentSessionTraceInfo:"));
  EXPECT_THAT(texts[1], StartsWith("CurrentSessionTraceInfo:"));
  EXPECT_THAT(texts[2], StartsWith("AudioTracking:{recvVoicePkts:101,askResendPkts:3,"));
  EXPECT_THAT(texts[2], HasSubstr(",sendToAudioPkts:99,sendToAudioFrames:0,"));
  EXPECT_THAT(texts[3], StartsWith("AudioTracking:{recvVoicePkts:0,askResendPkts:0,"));
  EXPECT_THAT(texts[4], StartsWith("AudioTracking:{recvVoicePkts:100,askResendPkts:2,"));
  EXPECT_THAT(texts[4], HasSubstr(",sendToAudioPkts:0,sendToAudioFrames:400,"));
  EXPECT_THAT(texts[4], HasSubstr("<br/>playedFrames:396,discardFrames:0,lostFrames:4,"));
}

}  // namespace
}  // namespace calltest
