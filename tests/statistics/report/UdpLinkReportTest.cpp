/*
 * Drives UdpLinkReport through a fake link and an event table, and reads back the records it
 * sends. Voice events go through the signal table, where PacketFrameTally counts them and the
 * report hears the timer ticks; link packets are counted by direct calls on the report. Sent
 * records are kept as packed bytes and unpacked again for the checks, so the wire form is tested
 * along with the figures. A login has to come before the traffic meant to be counted, because
 * onLinkConnected sets the base lines that later figures are measured from.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "FakeStatChannel.h"
#include "platform/tav/Pack.h"
#include "protocol/StatisticsUdpLink.h"
#include "rig/ManualClock.h"
#include "statistics/report/UdpLinkReport.h"
#include "statistics/trace/PacketFrameTally.h"

namespace {

using protocol::session::PNotifyVoicePkgLoss;
using protocol::session::PNotifyVoicePkgNum4;
using protocol::session::PNotifyVoicePkgNum5;
using report_test::FakeStatChannel;

/// A UDP link that keeps what it was asked to send.
class FakeUdpLink final : public UdpStatLink {
 public:
  bool master = true;
  std::vector<FakeStatChannel::Sent> sent;

  bool isLoggedInMaster() const override { return master; }
  uint32_t getPeerIp() const override { return 0x0300007F; }
  // The record is packed within the call, so the fake keeps no reference to it, and later changes
  // to the report's state cannot alter what was captured.
  void sendRecord(uint32_t uri, const tav::Marshallable& record) override {
    tav::BlockBuffer buffer;
    tav::Pack packer(buffer);
    record.marshal(packer);
    sent.push_back({uri, std::string(packer.view())});
  }

  // Picks the entries of one record type by uri, in sending order. The result is empty if there
  // were none, so callers check its size before indexing.
  template <class R>
  std::vector<R> records() const {
    std::vector<R> out;
    for (const auto& entry : sent) {
      if (entry.uri == R::kUri) out.push_back(tav::unpacked<R>(entry.bytes));
    }
    return out;
  }
};

class UdpLinkFixture : public ::testing::Test {
 protected:
  UdpLinkFixture() {
    tally.subscribe(signals);
    report.subscribe(signals);
  }

  /// Plays, losses and sends as the voice path reports them.
  void traffic(uint32_t played, uint32_t lost, uint32_t sentPackets, uint32_t framesWithPacket = 0) {
    for (uint32_t i = 0; i < played; ++i) signals.emit(AudioEventMessage_PlayPacket{});
    for (uint32_t i = 0; i < lost; ++i) signals.emit(AudioEventMessage_LossPacket{});
    AudioEventMessage_LossPacket flagged;
    flagged.flag = 1;
    // Sent once on each call, even with lost at 0. The loss figures below leave it out: traffic(2,
    // 0, 1) ends in a reported loss of 0.
    signals.emit(flagged);  // a flagged loss is no loss of the link's
    for (uint32_t i = 0; i < sentPackets; ++i) signals.emit(AudioEventMessage_SendPacket{});
    for (uint32_t i = 0; i < framesWithPacket; ++i) {
      AudioEventMessage_PlayFrame frame;
      // A packet number other than 0 makes this a frame of a known packet. The split voice figures
      // depend on that, as such frames are added to the voice counts.
      frame.packetSeq = 40;
      signals.emit(frame);
      AudioEventMessage_DiscardFrame discard;
      discard.packetSeq = 40;
      signals.emit(discard);
      signals.emit(AudioEventMessage_LossFrame{});
    }
  }
  // The report goes out on ticks 6, 12, 18 and 24 here, but not on 7, so callers must pass a
  // multiple of 6 to get one.
  void minute(uint32_t tick) { signals.emit(AudioEventMessage_TimeOut{.tick = tick}); }

  rig::ManualClock clock;
  FakeStatChannel channel;
  FakeUdpLink link;
  // The table and the tally stand before the report, because its initializer takes the tally's
  // address. Members are destroyed in reverse order, so the report goes first.
  AudioEventSignalTable signals;
  PacketFrameTally tally;
  UdpLinkReport report{channel, link, &tally};
};

TEST_F(UdpLinkFixture, TheProxysNoticesAreAnsweredWithWhatArrivedSinceTheLastOne) {
  report.onLinkConnected();
  for (int i = 0; i < 7; ++i) report.addRecvCount();
  const AudioEventMessage_UdpDownLink first = report.onNotifyVoicePkgNum(10);
  EXPECT_EQ(std::tie(first.svrSentCount, first.clientRecvCount), std::make_tuple(10u, 7u))
      << "the first notice after login counts from 0";
  report.addRecvCount();
  // The proxy's number is a running total: 10 after 10 means nothing new was sent, while the
  // single addRecvCount since then gives 1.
  const AudioEventMessage_UdpDownLink second = report.onNotifyVoicePkgNum(10);
  EXPECT_EQ(std::tie(second.svrSentCount, second.clientRecvCount), std::make_tuple(0u, 1u));
  const AudioEventMessage_UdpDownLink wrapped = report.onNotifyVoicePkgNum(3);
  EXPECT_EQ(wrapped.svrSentCount, 3u - 10u) << "the proxy's count wraps as a u32";

  // Each notice is also answered over the link, so three notices leave three records beside the
  // returned messages.
  const auto answers = link.records<PNotifyVoicePkgLoss>();
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(std::tie(answers[0].svrSentCount, answers[0].clientRecvCount, answers[0].time, answers[0].uid),
            std::make_tuple(10u, 7u, rig::ManualClock::kStartMs, channel.base.uid));
  // No packet was counted between the second and third notice, and the earlier 8 are not reported
  // again.
  EXPECT_EQ(answers[2].clientRecvCount, 0u);

  // A new login starts the proxy's count over.
  report.onLinkConnected();
  // Counted from 0 and not from the last notice's 3, which would have given 1.
  EXPECT_EQ(report.onNotifyVoicePkgNum(4).svrSentCount, 4u);
}

TEST_F(UdpLinkFixture, OnlyALoggedInMasterReportsItsMinuteOfPlainVoice) {
  traffic(5, 1, 3);  // before the login: not this link's
  report.onLinkConnected();
  traffic(20, 4, 30);
  for (int i = 0; i < 6; ++i) report.addSendCount();

  // The skipped tick must not use up the counts: the report on tick 12 still holds the 20 plays
  // and 4 losses that came before tick 6.
  link.master = false;
  minute(6);
  EXPECT_TRUE(link.sent.empty()) << "a slave link, or one not logged in, reports nothing";
  link.master = true;
  minute(7);
  EXPECT_TRUE(link.sent.empty()) << "only on the minute";
  minute(12);

  auto reports = link.records<PNotifyVoicePkgNum4>();
  ASSERT_EQ(reports.size(), 1u);
  const auto fields = [](const PNotifyVoicePkgNum4& r) {
    return std::make_tuple(r.linkSendCount, r.uid, r.playVoiceNum, r.lossVoiceNum, r.voiceSendNum);
  };
  // The link's figure is one above the addSendCount calls since the login: 6 + 1 = 7. Plays are
  // the tally's 25 less the 5 from before the login.
  EXPECT_EQ(fields(reports[0]), std::make_tuple(7u, channel.base.uid, 20u, 4u, 30u));
  EXPECT_FALSE(reports[0].otherVideoPublisher);

  // The next minute counts plays and losses from this report, sends from the login.
  traffic(2, 0, 1);
  minute(18);
  reports = link.records<PNotifyVoicePkgNum4>();
  ASSERT_EQ(reports.size(), 2u);
  // No addSendCount came in between, so the link's figure stays 7. Voice sends run on to 30 + 1 =
  // 31, while plays and losses hold just this minute's 2 and 0.
  EXPECT_EQ(fields(reports[1]), std::make_tuple(7u, channel.base.uid, 2u, 0u, 31u));

  // A new login takes a new base line for both.
  report.onLinkConnected();
  traffic(1, 1, 1);
  minute(24);
  reports = link.records<PNotifyVoicePkgNum4>();
  ASSERT_EQ(reports.size(), 3u);
  EXPECT_EQ(fields(reports[2]), std::make_tuple(1u, channel.base.uid, 1u, 1u, 1u));
}

TEST_F(UdpLinkFixture, SplitVoiceReportsTheFramesBesideTheVoiceTheyStandFor) {
  // The frame mode selects the record type: Num5 goes out in place of Num4, not in addition to it.
  channel.frameMode = true;
  report.onLinkConnected();
  traffic(3, 1, 2, 4);
  minute(6);
  ASSERT_TRUE(link.records<PNotifyVoicePkgNum4>().empty());
  const auto reports = link.records<PNotifyVoicePkgNum5>();
  ASSERT_EQ(reports.size(), 1u);
  const PNotifyVoicePkgNum5& r = reports[0];
  // Played voice: 3 packets and 4 frames of known packets; lost: 1 packet and the 4 discarded frames of known packets.
  EXPECT_EQ(std::make_tuple(r.linkSendCount, r.playVoiceNum, r.lossVoiceNum, r.voiceSendNum),
            std::make_tuple(1u, 7u, 5u, 2u));
  // Each of the 4 rounds in traffic emits one played, one discarded and one lost frame.
  EXPECT_EQ(std::make_tuple(r.playFrameNum, r.lossFrameNum, r.discardFrameNum), std::make_tuple(4u, 4u, 4u));
}

}  // namespace
