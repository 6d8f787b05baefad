/*
 * Runs a QualityReport on a manual clock and a fake channel, and checks its three outputs: voice
 * quality events each minute, no-audio events and proxy notices on speaking announcements, and a
 * record every fifteen minutes. Minutes and periods are counted in ticks, 6 and 90 of them, while
 * the clock matters for the report's first ten seconds. Tests therefore advance the clock before
 * announcements that should be weighed, and keep tick numbers running on.
 */
#include <gtest/gtest.h>

#include <memory>
#include <tuple>
#include <vector>

#include "FakeStatChannel.h"
#include "protocol/StatisticsQuality.h"
#include "rig/ManualClock.h"
#include "statistics/report/QualityReport.h"

namespace {

using protocol::session::PAudioStatPer15M;
using protocol::session::PIReceiveNoAudio;
using report_test::FakeStatChannel;

constexpr uint32_t kSpeaker = 9;

class QualityFixture : public ::testing::Test {
 protected:
  QualityFixture() { report->subscribe(signals); }

  template <class M>
  void voice(uint32_t kind, uint32_t count = 1) {
    // The kind stays set in the channel after the call, so later events are counted under it until
    // another call changes it.
    channel.kind = kind;
    for (uint32_t i = 0; i < count; ++i) {
      M message;
      message.uid = kSpeaker;
      signals.emit(message);
    }
  }
  void announce(uint32_t uid = kSpeaker) {
    AudioEventMessage_ReceiveIAmSpeaking message;
    message.uid = uid;
    message.pid = 5;
    message.proxyIp = 0x0200007F;
    signals.emit(message);
  }
  void ticks(uint32_t from, uint32_t to) {
    for (uint32_t n = from; n <= to; ++n) signals.emit(AudioEventMessage_TimeOut{.tick = n});
  }
  std::vector<PAudioStatPer15M> periods() const { return channel.hostRecords<PAudioStatPer15M>(); }

  rig::ManualClock clock;  // before the report, which takes its start time
  FakeStatChannel channel;
  AudioEventSignalTable signals;
  std::unique_ptr<QualityReport> report = std::make_unique<QualityReport>(channel);
};

TEST_F(QualityFixture, EachMinuteTellsTheHostPlayAndLossByVoiceKindAndTheLastKindReadsAboveItsTotal) {
  voice<AudioEventMessage_PlayPacket>(1, 3);
  voice<AudioEventMessage_LossFrame>(1, 1);
  voice<AudioEventMessage_PlayFrame>(4, 5);
  voice<AudioEventMessage_DiscardFrame>(4, 2);
  voice<AudioEventMessage_LossPacket>(4, 1);
  ticks(1, 6);
  using Event = std::tuple<uint32_t, uint32_t, uint32_t>;
  // Kind 1 reads plainly: 1 lost of 4. Kind 4 is the last with voice in this minute, 3 lost of 8
  // with discards counted as losses, and is told as total + loss + 1 = 12.
  EXPECT_EQ(channel.qualityEvents, (std::vector<Event>{{1, 1, 4}, {4, 8 + 3 + 1, 8}}));

  channel.qualityEvents.clear();
  ticks(7, 12);
  EXPECT_TRUE(channel.qualityEvents.empty()) << "a minute without voice tells nothing";
  voice<AudioEventMessage_PlayPacket>(2, 1);
  ticks(13, 90);
  // Kind 2 is now the last: none lost of 1 gives 1 + 0 + 1 = 2. The silent minutes up to tick 90
  // add no events.
  EXPECT_EQ(channel.qualityEvents, (std::vector<Event>{{2, 0 + 1 + 1, 1}}));

  const auto sent = periods();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].uid, channel.base.uid);
  EXPECT_EQ(sent[0].sid, channel.base.sid);
  EXPECT_EQ(sent[0].version, channel.base.clientVersion);
  // The kinds below are grouped by minute: a count of kinds, then kind, total and loss for each.
  // So 2 opens (1, 4, 1) and (4, 8, 3), and 1 opens (2, 1, 0); silent minutes leave no group.
  EXPECT_TRUE(sent[0].noAudioStat.empty());
  // The record keeps the plain losses; only the host's event reads the last kind differently.
  EXPECT_EQ(sent[0].voiceKindStat, (std::vector<uint32_t>{2, 1, 4, 1, 4, 8, 3, 1, 2, 1, 0}));
  EXPECT_TRUE(sent[0].linkState.empty());

  ticks(91, 180);
  EXPECT_EQ(periods().size(), 1u) << "a period without voice and announcements sends nothing";
}

TEST_F(QualityFixture, AnnouncementsWithoutVoiceAreToldToTheHostAndStillCountersToTheProxies) {
  announce();
  EXPECT_TRUE(channel.noAudioEvents.empty()) << "the report's first ten seconds are not weighed";
  clock.advance(10'000);

  announce(FakeStatChannel::kIgnored);
  announce();  // nothing played since the last: no audio
  voice<AudioEventMessage_PlayPacket>(1);
  announce();  // something played
  using Event = std::pair<uint32_t, uint32_t>;
  // The three weighed calls give one event each, and flag 1 goes with the one that found nothing
  // played. The ignored speaker is told with flag 0.
  EXPECT_EQ(channel.noAudioEvents, (std::vector<Event>{{0, 1}, {1, 1}, {0, 1}}));

  // The received count stood still over these announcements (the first two found it at 0 as well).
  for (int i = 0; i < 3; ++i) announce();
  ASSERT_EQ(channel.overLinks.size(), 0u);
  // Counted are the two announcements of kSpeaker after the clock moved, the three of the loop and
  // this one. The one in the first ten seconds and the ignored speaker's don't count.
  announce();  // the sixth in a row that finds the count unchanged
  ASSERT_EQ(channel.overLinks.size(), 1u);
  const auto notice = tav::unpacked<PIReceiveNoAudio>(channel.overLinks[0].bytes);
  EXPECT_EQ(channel.overLinks[0].uri, PIReceiveNoAudio::kUri);
  EXPECT_EQ(std::tie(notice.reserved, notice.uid, notice.speakerPid, notice.speakerUid, notice.proxyIp),
            std::make_tuple(0u, channel.base.uid, 5u, kSpeaker, 0x0200007Fu));
  for (int i = 0; i < 5; ++i) announce();
  EXPECT_EQ(channel.overLinks.size(), 1u);
  announce();
  EXPECT_EQ(channel.overLinks.size(), 2u) << "the twelfth sends again";

  channel.received = 1;
  // The first of these six sees 0 become 1 and restarts the count, the other five bring it to 5,
  // and the next one is the sixth.
  for (int i = 0; i < 6; ++i) announce();
  EXPECT_EQ(channel.overLinks.size(), 2u) << "a change of the count starts over";
  announce();
  EXPECT_EQ(channel.overLinks.size(), 3u);

  channel.engine = false;
  // These six would complete the next run of unchanged counts, the twelfth since the restart, and
  // so would send if an engine were there.
  for (int i = 0; i < 6; ++i) announce();
  EXPECT_EQ(channel.overLinks.size(), 3u) << "without an audio engine nothing goes to the proxies";
}

TEST_F(QualityFixture, FifteenMinutesCarryTheAnnouncementsPingIncreasesAndTheLinkStateOfTheLastPeriodWithoutAudio) {
  clock.advance(10'000);
  // Set after the report was built, so the first period sees these values as increases from 0.
  channel.pings.sendTCPPingCount = 10;
  channel.pings.recvTCPPingResCount = 9;
  channel.pings.sendUDPPingCount = 20;
  channel.pings.recvUDPPingResCount = 15;
  channel.received = 300;
  AudioEventMessage_ConnectToMP masterTcp;
  masterTcp.isTcp = masterTcp.isMaster = true;
  AudioEventMessage_ConnectToMP slaveTcp;
  slaveTcp.isTcp = true;
  signals.emit(masterTcp);
  signals.emit(masterTcp);
  signals.emit(slaveTcp);
  AudioEventMessage_MPConnected tcpLogin;
  tcpLogin.isTcp = true;
  signals.emit(tcpLogin);
  signals.emit(AudioEventMessage_MPConnected{});

  announce();
  announce();
  voice<AudioEventMessage_PlayPacket>(1);
  announce();
  ticks(1, 90);

  auto sent = periods();
  ASSERT_EQ(sent.size(), 1u);
  // Two announcements without audio out of three, followed by the increases of the four ping
  // counters.
  EXPECT_EQ(sent[0].noAudioStat, (std::vector<uint32_t>{2, 3, 10, 9, 20, 15}));
  // Key 2 counts the two master connects and key 4 the packets received since the base line, 300 -
  // 0. Keys 5 to 7 match the fake's proxyCount, pendingRequests and listsReceived.
  const std::map<uint32_t, uint32_t> state{{1, 1}, {2, 2}, {3, 1}, {4, 300}, {5, 4}, {6, 0}, {7, 2}};
  EXPECT_EQ(sent[0].linkState, state);

  // Next period: every announcement finds voice played, so only the counts go, and the state of the last period
  // without audio stays as it was.
  channel.pings.sendUDPPingCount = 30;
  channel.received = 500;
  for (int i = 0; i < 2; ++i) {
    voice<AudioEventMessage_PlayPacket>(1);
    announce();
  }
  ticks(91, 180);
  sent = periods();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].noAudioStat, (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(sent[1].linkState, state);

  // The third period compares against the second, which took the new base line.
  channel.pings.sendUDPPingCount = 31;
  channel.received = 520;
  announce();
  announce();
  ticks(181, 270);
  sent = periods();
  ASSERT_EQ(sent.size(), 3u);
  // Both announcements found no audio, and the one ping counter that moved went from 30 to 31. The
  // received packets likewise grew by 520 - 500 = 20, not by 520 - 300.
  EXPECT_EQ(sent[2].noAudioStat, (std::vector<uint32_t>{2, 2, 0, 0, 1, 0}));
  EXPECT_EQ(sent[2].linkState.at(4), 20u);
  EXPECT_EQ(sent[2].linkState.at(2), 0u) << "the connect counts restart with each period that had announcements";
}

TEST_F(QualityFixture, TheEndOfTheChannelReportsTheMinuteInProgressAndSendsThePeriodSoFar) {
  voice<AudioEventMessage_LossPacket>(3, 2);
  // Four ticks stop short of a minute, so nothing has been told or sent before the next call.
  ticks(1, 4);
  report->sendPartialPeriod();
  using Event = std::tuple<uint32_t, uint32_t, uint32_t>;
  // With 2 lost of 2, the last kind reads total + loss + 1 = 5.
  EXPECT_EQ(channel.qualityEvents, (std::vector<Event>{{3, 2 + 2 + 1, 2}}));
  const auto sent = periods();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].voiceKindStat, (std::vector<uint32_t>{1, 3, 2, 2}));
}

}  // namespace
