#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "audiosdk/HostRequest.h"
#include "audiosdk/PropertyBlocks.h"
#include "audiosdk/SessRequest.h"
#include "platform/qvutility/AppDataPath.h"
#include "platform/tamrin/IProxy.h"
#include "platform/tav/Pack.h"
#include "protocol/Link.h"
#include "protocol/StatisticsDetail.h"
#include "protocol/StatisticsLoss.h"
#include "protocol/StatisticsTrace.h"
#include "protocol/StatisticsUdpLink.h"
#include "tests/statistics/ChannelStatistics.h"
#include "tests/support/TestFolder.h"

namespace calltest {
namespace {

TEST_F(ChannelStatistics, MinuteTracesAndLinkStatusReachTheHost) {
  ChannelSettings settings;
  settings.strategy = Strategy::kTraditional;
  settings.statUploadLevel = kTraces | kLinkStatus;
  start(settings);
  talk(kFrames);
  listen(1000);
  untilAfterMinute(1);

  // The whole utterance settled before the mark ten seconds ahead of the minute: one entry per packet, numbered by
  // twos, over the master link, plain voice.
  const auto traces = statRecords<ps::PAudioDetailTraceZip>(listener->host);
  ASSERT_EQ(traces.size(), 1U);
  EXPECT_EQ(traces[0].uid, kListenerUid);
  EXPECT_EQ(traces[0].sid, kListenerSid);
  EXPECT_NE(traces[0].startTime, 0U);
  const std::vector<std::string>& entries = traces[0].traces.at(kSpeakerUid);
  ASSERT_EQ(entries.size(), kPackets);
  uint32_t played = 0;
  for (uint32_t i = 0; i < kPackets; ++i) {
    const auto [seq, trace] = traceEntry<ps::PacketTrace>(entries[i]);
    EXPECT_EQ(seq, i * kTraditionalPacketStep);
    EXPECT_EQ(trace.recvTimes.size(), 1U) << seq;
    EXPECT_EQ(trace.recvMasterBits, 1U) << seq;
    if (trace.state == kPlayed) ++played;
  }
  EXPECT_GE(played, kPackets - 1);
  // Plain voice has no frame trace.
  EXPECT_TRUE(statBodies(listener->host, ps::PAudioDetailTraceFrameZip::kUri).empty());

  const auto links = statRecords<ps::PAudioMediaLinkStat>(listener->host);
  ASSERT_EQ(links.size(), 1U);
  EXPECT_EQ(links[0].uid, kListenerUid);
  EXPECT_TRUE(isProxy(links[0].masterIp));
  EXPECT_TRUE(isProxy(links[0].slaveIp));
  EXPECT_NE(links[0].masterIp, links[0].slaveIp);
  EXPECT_GT(links[0].masterTCPConnectedTime, 0U);

  // A minute without voice sends no trace, and the next trace would carry no start time.
  untilAfterMinute(2);
  EXPECT_EQ(statBodies(listener->host, ps::PAudioDetailTraceZip::kUri).size(), 1U);
  EXPECT_EQ(statRecords<ps::PAudioMediaLinkStat>(listener->host).size(), 2U);
}

TEST_F(ChannelStatistics, FifteenMinutesSendTheLossDistribution) {
  ChannelSettings settings;
  settings.strategy = Strategy::kTraditional;
  start(settings);
  talk(kFrames);
  listen(1000);
  untilAfterMinute(14);
  EXPECT_TRUE(statBodies(listener->host, ps::PPkgLossDistr2::kUri).empty());
  untilAfterMinute(15);
  const auto reports = statRecords<ps::PPkgLossDistr2>(listener->host);
  ASSERT_EQ(reports.size(), 1U);
  // One snapshot, at five minutes: one speaker, no loss, no runs; nothing later, since no voice came after it.
  const std::vector<uint32_t>& distribution = reports[0].packetLossDistr;
  ASSERT_EQ(distribution.size(), 8U);
  EXPECT_EQ(distribution[0], 1U);
  EXPECT_EQ(distribution[1], kSpeakerUid);
  EXPECT_GE(distribution[2], kPackets - 1);
  EXPECT_EQ(std::vector<uint32_t>(distribution.begin() + 3, distribution.end()),
            (std::vector<uint32_t>{0, 0, kCodec, 0, 0}));
  EXPECT_TRUE(reports[0].frameLossDistr.empty());
  EXPECT_EQ(reports[0].uid, kListenerUid);
}

TEST_F(ChannelStatistics, PeerPingsAnswerTheRoundTripPropertiesUntilReset) {
  start();
  talk(kFrames);
  listen(1000);

  // Every leg takes 10 ms each way, so each link measures 20 ms. A first-form ping carries the speaker's 20; a
  // second-form one the speaker's leg and the listener's own, 40 in all, over the proxy that relayed it.
  void* block = nullptr;
  listener->channel->getProperty(ps::RttProperty::kId, &block);
  ASSERT_NE(block, nullptr);
  const auto& rtt = *static_cast<ps::RttProperty*>(block);
  const uint32_t pings = rtt.sampleCount;
  EXPECT_GT(pings, 1U);
  EXPECT_EQ(rtt.avgRtt, 2 * kDelayMs);
  EXPECT_EQ(rtt.minRtt, 2 * kDelayMs);
  EXPECT_EQ(rtt.maxRtt, 2 * kDelayMs);
  EXPECT_EQ(rtt.avgSpeakerRtt, 4 * kDelayMs);
  EXPECT_EQ(rtt.lastRtt, 4 * kDelayMs);
  ASSERT_EQ(rtt.history.size(), pings);
  EXPECT_EQ(rtt.history.front(), std::make_pair(kSpeakerUid, 2 * kDelayMs));

  listener->channel->getProperty(ps::RttDetailProperty::kId, &block);
  ASSERT_NE(block, nullptr);
  const auto& detail = *static_cast<ps::RttDetailProperty*>(block);
  using Pairs = std::vector<std::pair<std::string, std::string>>;
  // Two legs: the first to measure 0 with the sender's empty hop, the last to measure 4 with the relaying proxy.
  EXPECT_EQ(detail.measures, (Pairs{{"1", "20"}, {"0", "0"}, {"0", "0"}, {"0", "0"}, {"1", "20"}}));
  ASSERT_EQ(detail.slowestSpeaker.size(), 2U);
  EXPECT_EQ(detail.slowestSpeaker[0], (std::pair<std::string, std::string>{"0.0.0.0", "20"}));
  EXPECT_EQ(detail.slowestSpeaker[1].second, "20");

  const ps::HostRequestResetRtt reset;
  listener->channel->handleRequest(&reset);
  listener->channel->getProperty(ps::RttProperty::kId, &block);
  const auto& after = *static_cast<ps::RttProperty*>(block);
  EXPECT_EQ(after.sampleCount, 0U);
  EXPECT_EQ(after.avgRtt, 0U);
  EXPECT_EQ(after.avgSpeakerRtt, 0U);
  // Extremes, the last figure and the history outlive the reset.
  EXPECT_EQ(after.minRtt, 2 * kDelayMs);
  EXPECT_EQ(after.maxRtt, 2 * kDelayMs);
  EXPECT_EQ(after.lastRtt, 4 * kDelayMs);
  EXPECT_EQ(after.history.size(), pings);
  listener->channel->getProperty(ps::RttDetailProperty::kId, &block);
  EXPECT_EQ(static_cast<ps::RttDetailProperty*>(block)->slowestSpeaker.size(), 0U);
}

/// Two minutes of a call in `strategy`, the first with an utterance, and what the UDP links reported of them: plain
/// voice asks for the short form, split voice for the one with frames.
class UdpLinkReports : public ChannelStatistics, public ::testing::WithParamInterface<Strategy> {};

TEST_P(UdpLinkReports, MasterLinksTellTheirProxyWhatTheMinutePlayedLostAndSent) {
  const Strategy strategy = GetParam();
  {
    ChannelSettings settings;
    settings.strategy = strategy;
    start(settings);
    talk(kFrames);
    listen(1000);
    untilAfterMinute(2);

    for (Client* client : {speaker.get(), listener.get()}) {
      const bool speaks = client == speaker.get();
      const auto [master, slave] = udpRoles(*client);
      ASSERT_NE(master, nullptr);
      ASSERT_NE(slave, nullptr);
      // A slave link reports nothing; the master one, each minute, over UDP only.
      for (const uint32_t uri : {ps::PNotifyVoicePkgNum4::kUri, ps::PNotifyVoicePkgNum5::kUri}) {
        for (const bool overUdp : {false, true}) {
          const auto uris = slave->receivedUris(overUdp);
          EXPECT_EQ(std::count(uris.begin(), uris.end(), uri), 0) << uri;
        }
        const auto tcpUris = master->receivedUris(false);
        EXPECT_EQ(std::count(tcpUris.begin(), tcpUris.end(), uri), 0) << uri;
      }
      // The speaker sent the 250 packets in the first minute; the listener lost none. Split voice plays all of them
      // (1000 frames, each of a known packet); plain voice all but one, which the buffer still holds, unplayed and
      // unlost, at the end. The second minute had no voice; what was sent counts from the login.
      const uint32_t played = speaks ? 0 : (strategy == Strategy::kTraditional ? kPackets - 1 : kPackets);
      const uint32_t sent = speaks ? kPackets : 0;
      if (strategy == Strategy::kTraditional) {
        const auto reports = proxyRecords<ps::PNotifyVoicePkgNum4>(*master, client->uid());
        ASSERT_EQ(reports.size(), 2U);
        EXPECT_EQ(reports[0].uid, client->uid());
        EXPECT_EQ(std::tie(reports[0].playVoiceNum, reports[0].lossVoiceNum, reports[0].voiceSendNum),
                  std::make_tuple(played, 0U, sent));
        EXPECT_EQ(std::tie(reports[1].playVoiceNum, reports[1].lossVoiceNum, reports[1].voiceSendNum),
                  std::make_tuple(0U, 0U, sent));
        // All the link sent after its login, and one.
        EXPECT_EQ(reports[0].linkSendCount, udpSendsBefore(*master, client->uid(), ps::PNotifyVoicePkgNum4::kUri) + 1);
        EXPECT_GT(reports[1].linkSendCount, reports[0].linkSendCount);
        EXPECT_FALSE(reports[0].otherVideoPublisher);
      } else {
        const auto reports = proxyRecords<ps::PNotifyVoicePkgNum5>(*master, client->uid());
        ASSERT_EQ(reports.size(), 2U);
        EXPECT_EQ(reports[0].uid, client->uid());
        const uint32_t frames = speaks ? 0 : kFrames;
        EXPECT_EQ(std::tie(reports[0].playVoiceNum, reports[0].lossVoiceNum, reports[0].voiceSendNum,
                           reports[0].playFrameNum, reports[0].lossFrameNum, reports[0].discardFrameNum),
                  std::make_tuple(played, 0U, sent, frames, 0U, 0U));
        EXPECT_EQ(std::tie(reports[1].playVoiceNum, reports[1].voiceSendNum, reports[1].playFrameNum),
                  std::make_tuple(0U, sent, 0U));
        EXPECT_EQ(reports[0].linkSendCount, udpSendsBefore(*master, client->uid(), ps::PNotifyVoicePkgNum5::kUri) + 1);
        EXPECT_TRUE(proxyRecords<ps::PNotifyVoicePkgNum4>(*master, client->uid()).empty());
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(BothForms, UdpLinkReports, ::testing::Values(Strategy::kTraditional, Strategy::kContinuous));

TEST_F(ChannelStatistics, ProxyCountNoticesAreAnsweredWithWhatArrived) {
  start();
  talk(kFrames);
  listen(1000);
  rig::MediaProxy* master = udpRoles(*listener).first;
  ASSERT_NE(master, nullptr);
  const auto notify = [&](uint32_t svrCount) {
    ps::PNotifyVoicePkgNum notice;
    notice.linkSendCount = svrCount;
    const std::string packet = ProtoHelper::ProtoToString(ps::PNotifyVoicePkgNum::kUri, notice);
    master->forEachClient([&](rig::ProxyClient& client) {
      if (client.uid == kListenerUid) client.sendUdp(packet);
    });
    clock.advance(2 * kDelayMs);
  };
  // The first notice is measured against nothing; one with the same count says nothing was sent, and only the
  // notice itself arrived since; the count may wrap.
  notify(4000);
  const uint32_t secondSentAt = os::nowMs();
  notify(4000);
  notify(0xFFFFFFF0U);
  notify(0x10);

  const auto answers = proxyRecords<ps::PNotifyVoicePkgLoss>(*master, kListenerUid);
  ASSERT_EQ(answers.size(), 4U);
  EXPECT_EQ(answers[0].svrSentCount, 4000U);
  // The voice, the answers to pings and the notice.
  EXPECT_GT(answers[0].clientRecvCount, kPackets);
  EXPECT_EQ(std::tie(answers[1].svrSentCount, answers[1].clientRecvCount), std::make_tuple(0U, 1U));
  EXPECT_EQ(std::tie(answers[2].svrSentCount, answers[2].clientRecvCount), std::make_tuple(0xFFFFFFF0U - 4000U, 1U));
  EXPECT_EQ(std::tie(answers[3].svrSentCount, answers[3].clientRecvCount), std::make_tuple(0x20U, 1U));
  for (const auto& answer : answers) EXPECT_EQ(answer.uid, kListenerUid);
  EXPECT_EQ(answers[1].time, secondSentAt + kDelayMs);
}

TEST_F(ChannelStatistics, AnAbnormalMinuteReachesTheProxyInTheNextChannelsTraceText) {
  // The user goes out through a proxy of its own, which the record names as it was set.
  struct UserProxy final : protocol::IProxy {
    protocol::ProxyConfig getProxyConfig() const override {
      return {.type = protocol::ProxyConfig::kSocks5, .address = u"pr\u00F6xy.lan", .port = 1080};
    }
  };
  static UserProxy userProxy;  // outlives the channel whichever way the test ends
  ChannelSettings settings;
  settings.userTrace = 1;
  start(settings);
  listener->host.setProxySetting(&userProxy);
  // For the rest of the first minute every datagram is lost, so its UDP pings go unanswered: an abnormal minute.
  rig::MemoryNetwork::Path lossy;
  lossy.delayMs = kDelayMs;
  lossy.loss = 1;
  network.setDefaultPath(lossy);
  untilAfterMinute(1);
  lossy.loss = 0;
  network.setDefaultPath(lossy);
  const std::vector<std::string> first = traceTexts(kListenerUid);
  ASSERT_FALSE(first.empty());
  EXPECT_THAT(first.front(), testing::StartsWith("AbnormalRecords:[]<br/>"));

  // The channel keeps the minute in its file as it goes; the next channel of the channel id reads it and sends it,
  // with its login, as soon as its master can carry the text.
  release(*listener);
  listener = std::make_unique<Client>(kListenerSid, kListenerUid, kPid);
  admit(*listener, kJoinedCookie, kJoinedPassword);
  clock.advance(kJoinMs);
  const std::vector<std::string> texts = traceTexts(kListenerUid);
  ASSERT_GT(texts.size(), first.size());
  std::vector<std::string> next;
  for (const std::string& text : texts) {
    if (std::find(first.begin(), first.end(), text) == first.end()) next.push_back(text);
  }
  ASSERT_FALSE(next.empty());
  const std::string& all = next.front();
  EXPECT_THAT(all, testing::StartsWith("AbnormalRecords:[AbnormalRecord:{timestamp:"));
  EXPECT_THAT(all, testing::HasSubstr(",sid:" + std::to_string(kListenerSid) + ",abnormalTimes:1,"));
  EXPECT_THAT(all, testing::HasSubstr(", proxyIpDNS:pr\xC3\xB6xy.lan,rtt:"));
  size_t records = 0;
  for (size_t at = all.find("AbnormalRecord:{"); at != std::string::npos; at = all.find("AbnormalRecord:{", at + 1))
    ++records;
  EXPECT_EQ(records, 1U);
}

TEST_F(ChannelStatistics, TheRecordsFollowAChannelFolderThatTheHostMoves) {
  start();
  // A minute in which no datagram gets through is abnormal, and its record waits for the channel's end.
  rig::MemoryNetwork::Path lossy;
  lossy.delayMs = kDelayMs;
  lossy.loss = 1;
  network.setDefaultPath(lossy);
  untilAfterMinute(1);

  const test::TestFolder moved{"voxtra-moved"};
  QvUtility::AppDataPath::SetChannelPath(moved.path());
  release(*listener);
  QvUtility::AppDataPath::SetChannelPath(folder.path());

  EXPECT_TRUE(std::filesystem::exists(moved.path() / "VoxtraException.trace"));
  EXPECT_FALSE(std::filesystem::exists(folder.path() / "VoxtraException.trace"));
}

}  // namespace
}  // namespace calltest
