#include "audio/send/AudioDataQueue.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "audiosdk/ETSessEvent.h"
#include "audiosdk/SessRequest.h"
#include "platform/qvutility/qvBaseFunc.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "protocol/Resend.h"
#include "protocol/Voice.h"
#include "rig/ManualClock.h"

namespace {

using protocol::session::PChatVoice;
using protocol::session::PVoiceFecData;

/// One record as the links got it.
struct Sent {
  uint32_t uri = 0;
  uint32_t seq = 0, time = 0;
  uint32_t tag = 0;
  PVoiceFecData::Kind kind = PVoiceFecData::Kind::kRow;
  std::vector<uint32_t> receivers;
};

/// What the queue's channel saw. Its calls come on the thread that lets the manual clock pass.
class FakeQueueChannel final : public ISendQueueChannel {
 public:
  static constexpr uint32_t kUid = 42, kSid = 7, kPid = 9, kMasterIp = 0x0100007F;

  IProtoTaskThread& taskThread() override { return thread; }
  void send(uint32_t uri, const tav::Marshallable& record) override {
    Sent one{.uri = uri};
    if (const auto* voice = dynamic_cast<const PChatVoice*>(&record)) {
      one.seq = voice->seq;
      one.time = voice->time;
    }
    if (const auto* fec = dynamic_cast<const PVoiceFecData*>(&record)) {
      one.tag = fec->tag;
      one.kind = fec->kind;
    }
    if (const auto* broadcast = dynamic_cast<const protocol::session::PBroadcastVoice4*>(&record)) {
      one.receivers = broadcast->receivers;
    }
    sent.push_back(one);
  }
  void sendPacked(const PPackChatQualityVoiceEx& record) override {
    sent.push_back({.uri = PPackChatQualityVoiceEx::kUri, .seq = record.seq, .time = record.time});
  }
  void emit(const AudioEventMessage_SendPacket& /*message*/) override { ++packetEvents; }
  void emit(const AudioEventMessage_FECSent& /*message*/) override { ++fecEvents; }
  void request(const protocol::session::SessRequest& request) override {
    const auto& to = dynamic_cast<const protocol::session::SessRequestSendTo&>(request);
    const auto& notice = dynamic_cast<const protocol::session::PIAmSpeaking2&>(*to.record);
    announcements.push_back(notice);
    announcementReceivers = to.receivers;
  }
  void notifyHost(const protocol::session::ETSessEvent& event) override { hostEvents.push_back(event.code); }
  void sendP2pPing() override { ++pings; }
  bool isVoiceAckActive() override { return ackActive; }
  bool hasUdpConnected() override { return udp; }
  uint32_t voiceKind() override { return kind; }
  uint32_t masterIp() override { return kMasterIp; }
  Identity identity() override { return {.uid = kUid, .sid = kSid, .pid = kPid}; }

  /// The sequence numbers of the voice sent under `uri`, in order.
  std::vector<uint32_t> takeSeqs(uint32_t uri = PChatVoice::kUriUp) {
    std::vector<uint32_t> seqs;
    for (const Sent& one : sent) {
      if (one.uri == uri) seqs.push_back(one.seq);
    }
    sent.clear();
    return seqs;
  }

  ProtoTaskThread thread;
  bool udp = true;
  bool ackActive = false;
  uint32_t kind = 0;
  std::vector<Sent> sent;
  uint32_t packetEvents = 0, fecEvents = 0, pings = 0;
  std::vector<uint32_t> hostEvents;
  std::vector<protocol::session::PIAmSpeaking2> announcements;
  std::vector<uint32_t> announcementReceivers;
};

/// The announcement's token: the hash of time, pid, the permission byte and uid, 13 bytes little-endian.
std::string expectedToken(uint32_t time, uint32_t pid, uint8_t canSpeak, uint32_t uid) {
  std::string bytes;
  const auto put = [&](uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
  };
  put(time);
  put(pid);
  bytes.push_back(static_cast<char>(canSpeak));
  put(uid);
  const auto digest = QvUtility::qvBaseFunc::qvUtilitym2(bytes);
  return {reinterpret_cast<const char*>(digest.data()), digest.size()};
}

protocol::session::VoiceChat voiceOf(size_t length) {
  protocol::session::VoiceChat voice;
  voice.data = std::string(length, 'v');
  return voice;
}

class AudioDataQueueTest : public ::testing::Test {
 protected:
  uint32_t push(uint32_t seq, size_t length = 20) {
    return queue.pushChatVoice(FakeQueueChannel::kPid, voiceOf(length), seq, FakeQueueChannel::kUid);
  }

  rig::ManualClock clock;
  FakeQueueChannel* channel = new FakeQueueChannel;
  AudioDataQueue queue{std::unique_ptr<ISendQueueChannel>(channel)};
};

TEST_F(AudioDataQueueTest, CopiesModeSendsAtOnceAgainAfterTheIntervalAndThenDrops) {
  push(0);
  clock.settle();
  EXPECT_EQ(channel->takeSeqs(), std::vector<uint32_t>{0});
  clock.advance(30);  // not yet more than 40 ms
  EXPECT_TRUE(channel->takeSeqs().empty());
  clock.advance(30);
  EXPECT_EQ(channel->takeSeqs(), std::vector<uint32_t>{0});
  clock.advance(300);
  EXPECT_TRUE(channel->takeSeqs().empty());
  EXPECT_EQ(queue.getTotalSent(), 2u);
  EXPECT_EQ(channel->packetEvents, 1u);  // the first send only

  // Without UDP each packet goes once.
  channel->udp = false;
  push(2);
  clock.advance(300);
  EXPECT_EQ(channel->takeSeqs(), std::vector<uint32_t>{2});
}

TEST_F(AudioDataQueueTest, EveryCopyCarriesTheFirstSendsTime) {
  push(0);
  clock.settle();
  clock.advance(60);
  ASSERT_EQ(channel->sent.size(), 2u);
  EXPECT_EQ(channel->sent[0].time, channel->sent[1].time);
}

TEST_F(AudioDataQueueTest, PacingWidensTheCopyIntervalByVoiceKind) {
  // Pushes 40 ms apart with factor 3 smooth to 120 ms, so a copy waits more than 140 ms, or 100 for kind 1; a factor
  // out of range turns pacing off and forgets the interval, so copies follow after 40 ms again.
  // With factor 5 and pushes 50 ms apart the interval is 250 ms, which the other kinds cap at 240.
  struct Case {
    uint32_t kind;
    uint32_t factor, spacingMs;
    bool turnedOff;
    uint32_t copyAfterMs;
  };
  for (const Case c :
       {Case{0, 3, 40, false, 140}, Case{1, 3, 40, false, 100}, Case{0, 3, 40, true, 40}, Case{0, 5, 50, false, 240}}) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << ", factor " << c.factor
                                    << (c.turnedOff ? ", turned off" : ""));
    rig::ManualClock caseClock;
    auto* fake = new FakeQueueChannel;
    fake->kind = c.kind;
    AudioDataQueue paced{std::unique_ptr<ISendQueueChannel>(fake)};
    paced.setSendPktIntervalNum(c.factor);
    for (uint32_t seq = 0; seq <= 4; seq += 2) {
      paced.pushChatVoice(1, voiceOf(10), seq, 1);
      caseClock.advance(c.spacingMs);
    }
    const auto copiesOfLast = [&] {
      const std::vector<uint32_t> seqs = fake->takeSeqs();
      return std::count(seqs.begin(), seqs.end(), 4u);
    };
    copiesOfLast();
    if (c.turnedOff) paced.setSendPktIntervalNum(6);
    // Seq 4 went out one spacing ago.
    caseClock.advance(c.copyAfterMs - c.spacingMs);
    EXPECT_EQ(copiesOfLast(), 0);
    caseClock.advance(30);
    EXPECT_EQ(copiesOfLast(), 1);
  }
}

TEST_F(AudioDataQueueTest, CopiesModeGivesAnAcknowledgedPacketLongerAndStopsAtItsAcknowledgement) {
  // Packets that the server acknowledges wait more than 70 ms for their copy instead of 40, and an acknowledgement
  // before it makes the copy unneeded.
  constexpr uint32_t kNever = 300;
  struct Case {
    bool ackActive, acked;
    uint32_t copyAfterMs;
  };
  for (const Case c : {Case{false, false, 60}, Case{true, false, 90}, Case{true, true, kNever}}) {
    SCOPED_TRACE(testing::Message() << (c.ackActive ? "acknowledged" : "plain") << (c.acked ? ", acked" : ""));
    rig::ManualClock caseClock;
    auto* fake = new FakeQueueChannel;
    fake->ackActive = c.ackActive;
    AudioDataQueue copies{std::unique_ptr<ISendQueueChannel>(fake)};
    copies.pushChatVoice(1, voiceOf(10), 4, 1);
    caseClock.settle();
    ASSERT_EQ(fake->takeSeqs(), std::vector<uint32_t>{4});
    if (c.acked) copies.setAcked(4);
    uint32_t waited = 0;
    while (fake->takeSeqs().empty() && waited < kNever) {
      caseClock.advance(AudioDataQueue::kWakeIntervalMs);
      waited += AudioDataQueue::kWakeIntervalMs;
    }
    EXPECT_EQ(waited, c.copyAfterMs);
    caseClock.advance(kNever);
    EXPECT_TRUE(fake->takeSeqs().empty()) << "a packet goes at most twice";
  }
}

TEST_F(AudioDataQueueTest, SelectiveAcksCountOnlyInTheTimedMode) {
  // In the copies mode a selective ack removes nothing: the second copy still goes.
  push(2);
  clock.settle();
  protocol::session::PVoiceSAck ack;
  ack.seq = 2;
  queue.onVoiceSAck(ack);
  clock.advance(60);
  EXPECT_EQ(channel->takeSeqs(), (std::vector<uint32_t>{2, 2}));
}

TEST_F(AudioDataQueueTest, TimedModeResendsUnacknowledgedPacketsUntilTheirTimeIsOut) {
  protocol::session::PMultiResendParams params;
  params.enable = true;
  params.jitterBufferLen = 400;
  params.minResendInterval = 100;
  queue.setResendParams(&params);
  push(0);
  push(2);
  clock.settle();
  EXPECT_EQ(channel->takeSeqs(), (std::vector<uint32_t>{0, 2}));
  queue.setAcked(2);
  std::vector<uint32_t> sends;
  for (int i = 0; i < 20; ++i) {
    clock.advance(30);
    for (uint32_t seq : channel->takeSeqs()) sends.push_back(seq);
  }
  // Seq 0 again each time more than 100 ms passed (the walks come every 30 ms), until more than 300 ms after its
  // first send; the acknowledged seq 2 never.
  EXPECT_EQ(sends, (std::vector<uint32_t>{0, 0}));
}

TEST_F(AudioDataQueueTest, TimedModeCopiesFollowAfterFortyMsOrTheServersShorterTimeout) {
  // Two copies wanted: the second goes once more than 40 ms passed, or sooner when the server's resend timeout is
  // shorter and the packet is unacknowledged.
  struct Case {
    uint32_t minResendMs;
    bool acked;
    uint32_t copyAfterMs;
  };
  for (const Case c : {Case{100, false, 60}, Case{20, false, 30}, Case{20, true, 60}}) {
    SCOPED_TRACE(testing::Message() << c.minResendMs << (c.acked ? " acked" : ""));
    rig::ManualClock caseClock;
    auto* fake = new FakeQueueChannel;
    AudioDataQueue timed{std::unique_ptr<ISendQueueChannel>(fake)};
    protocol::session::PMultiResendParams params;
    params.enable = true;
    params.upLinkDoubleCopy = true;
    params.minResendInterval = c.minResendMs;
    timed.setResendParams(&params);
    timed.pushChatVoice(1, voiceOf(10), 0, 1);
    caseClock.settle();
    ASSERT_EQ(fake->takeSeqs().size(), 1U);
    if (c.acked) timed.setAcked(0);
    uint32_t waited = 0;
    while (fake->takeSeqs().empty() && waited < 200) {
      caseClock.advance(AudioDataQueue::kWakeIntervalMs);
      waited += AudioDataQueue::kWakeIntervalMs;
    }
    EXPECT_EQ(waited, c.copyAfterMs);
  }
}

TEST_F(AudioDataQueueTest, SelectiveAckRemovesWhatTheServerHas) {
  protocol::session::PMultiResendParams params;
  params.enable = true;
  params.minResendInterval = 100;
  queue.setResendParams(&params);
  for (uint32_t seq = 2; seq <= 18; seq += 2) push(seq);
  clock.settle();
  channel->sent.clear();
  protocol::session::PVoiceSAck ack;
  ack.seq = 10;
  protocol::session::SeqSegment segment;
  segment.first = 14;
  segment.last = 16;
  ack.segments = {segment};
  queue.onVoiceSAck(ack);
  clock.advance(120);
  EXPECT_EQ(channel->takeSeqs(), (std::vector<uint32_t>{12, 18}));
}

TEST_F(AudioDataQueueTest, AcknowledgementsFromAnotherThreadMeetTheSenderThreadsWalkUnderItsLock) {
  // The server's acknowledgements come on the task thread while the sender thread sends, resends and drops entries;
  // both must hold the send queue's lock, which the thread sanitizer watches here.
  protocol::session::PMultiResendParams params;
  params.enable = true;
  params.minResendInterval = 20;
  queue.setResendParams(&params);
  constexpr uint32_t kPackets = 300;
  std::atomic<uint32_t> newest{0};
  std::atomic<bool> started{false}, done{false};
  std::thread acknowledger([&] {
    started.store(true, std::memory_order_relaxed);
    // At least some acknowledgements, however the threads are scheduled.
    for (uint32_t round = 0; round < 1000 || !done.load(std::memory_order_relaxed); ++round) {
      const uint32_t seq = newest.load(std::memory_order_relaxed);
      queue.setAcked(seq);
      queue.setAcked(seq - 2);
      std::this_thread::yield();
    }
  });
  while (!started.load(std::memory_order_relaxed)) std::this_thread::yield();
  for (uint32_t i = 1; i <= kPackets; ++i) {
    push(2 * i);
    newest.store(2 * i, std::memory_order_relaxed);
    clock.advance(AudioDataQueue::kWakeIntervalMs);
  }
  done = true;
  acknowledger.join();
  clock.advance(1000);
  // Each packet went out first in its turn; copies of it may follow until its time is out.
  std::vector<uint32_t> firsts;
  for (uint32_t seq : channel->takeSeqs()) {
    if (firsts.empty() || seq > firsts.back()) firsts.push_back(seq);
  }
  ASSERT_EQ(firsts.size(), kPackets);
  EXPECT_EQ(firsts.back(), 2 * kPackets);
}

TEST_F(AudioDataQueueTest, HistoryKeepsTheLastSixtyAndCountsResends) {
  for (uint32_t i = 0; i <= 60; ++i) push(2 * i);
  VoiceQueueEntry entry;
  uint32_t uri = 0;
  EXPECT_FALSE(queue.findHistoryPacket(0, entry, uri));
  ASSERT_TRUE(queue.findHistoryPacket(2, entry, uri));
  EXPECT_EQ(uri, PChatVoice::kUriUp);
  ASSERT_NE(entry.record, nullptr);
  EXPECT_EQ(entry.record->seq, 2u);
  ASSERT_TRUE(queue.findHistoryPacket(2, entry, uri));
  EXPECT_EQ(entry.sendCount, 1u);
  EXPECT_FALSE(queue.findHistoryPacket(3, entry, uri));
  // The send queue dropped the oldest too.
  clock.settle();
  const std::vector<uint32_t> seqs = channel->takeSeqs();
  ASSERT_EQ(seqs.size(), 60u);
  EXPECT_EQ(seqs.front(), 2u);
}

TEST_F(AudioDataQueueTest, ATooLongPayloadIsRefused) {
  EXPECT_EQ(push(0, 901), AudioDataQueue::kTooLong);
  EXPECT_EQ(push(2, 900), AudioDataQueue::kPushed);
  clock.settle();
  EXPECT_EQ(channel->takeSeqs(), std::vector<uint32_t>{2});
}

TEST_F(AudioDataQueueTest, StopSendsWhatWasNeverSentOnceThenTheNotice) {
  push(0);
  clock.settle();
  push(2);
  push(4);
  // The sender thread has not had its turn yet.
  EXPECT_EQ(queue.stopVoice(0xFFFFFFFF, FakeQueueChannel::kUid), 0u);
  std::vector<uint32_t> uris;
  for (const Sent& one : channel->sent) uris.push_back(one.uri);
  const uint32_t voice = PChatVoice::kUriUp, stop = protocol::session::PStopVoice::kUri;
  EXPECT_EQ(uris, (std::vector<uint32_t>{voice, voice, voice, stop, stop, stop}));
  channel->sent.clear();
  clock.advance(200);
  EXPECT_TRUE(channel->sent.empty());
  VoiceQueueEntry entry;
  uint32_t uri = 0;
  EXPECT_FALSE(queue.findHistoryPacket(2, entry, uri));
}

TEST_F(AudioDataQueueTest, ParityGoesWithTheFirstSendOnly) {
  queue.setFecParam(0x40 | (1 << 3) | 2);  // one row of two
  for (uint32_t seq = 0; seq <= 6; seq += 2) push(seq);
  clock.advance(200);
  std::vector<uint32_t> tags;
  for (const Sent& one : channel->sent) {
    if (one.uri == PVoiceFecData::kUri) {
      EXPECT_EQ(one.kind, PVoiceFecData::Kind::kRow);
      tags.push_back(one.tag);
    }
  }
  EXPECT_EQ(tags, (std::vector<uint32_t>{2, 6}));
  EXPECT_EQ(channel->fecEvents, 2u);

  // Disabled, no parity, though the shape stays.
  channel->sent.clear();
  queue.setFecParam((1 << 3) | 2);
  push(8);
  push(10);
  clock.advance(200);
  EXPECT_TRUE(channel->takeSeqs(PVoiceFecData::kUri).empty());
}

TEST_F(AudioDataQueueTest, TheServersParityByteGivesTheMatrixShape) {
  // Rows in bits 3 to 5, columns in bits 0 to 2: two rows of three, and the largest, seven of seven.
  struct Case {
    uint8_t value;
    uint32_t rows, cols;
  };
  for (const Case c : {Case{0x40 | (2 << 3) | 3, 2, 3}, Case{0x7F, 7, 7}}) {
    SCOPED_TRACE(testing::Message() << c.rows << " x " << c.cols);
    rig::ManualClock caseClock;
    auto* fake = new FakeQueueChannel;
    AudioDataQueue shaped{std::unique_ptr<ISendQueueChannel>(fake)};
    shaped.setFecParam(c.value);
    const uint32_t cells = c.rows * c.cols;
    for (uint32_t index = 0; index < cells; ++index) {
      shaped.pushChatVoice(1, voiceOf(10), 2 * index, 1);
      caseClock.settle();
    }
    std::vector<uint32_t> rowTags, colTags, expectedRowTags, expectedColTags;
    for (const Sent& one : fake->sent) {
      if (one.uri == PVoiceFecData::kUri)
        (one.kind == PVoiceFecData::Kind::kRow ? rowTags : colTags).push_back(one.tag);
    }
    // Each parity is tagged with the seq of its line's last packet.
    for (uint32_t r = 0; r < c.rows; ++r) expectedRowTags.push_back(2 * ((r + 1) * c.cols - 1));
    for (uint32_t col = 0; col < c.cols; ++col) expectedColTags.push_back(2 * ((c.rows - 1) * c.cols + col));
    EXPECT_EQ(rowTags, expectedRowTags);
    EXPECT_EQ(colTags, expectedColTags);
  }
}

TEST_F(AudioDataQueueTest, ThePackedFormGoesThroughThePoolWithoutParity) {
  queue.setFecParam(0x40 | (1 << 3) | 2);
  protocol::session::VoiceChatEx voice;
  voice.frames = std::string(12, 'f');
  voice.packData = true;
  queue.pushQualityVoice(1, voice, 0, 1);
  queue.pushQualityVoice(1, voice, 2, 1);
  clock.settle();
  EXPECT_EQ(channel->takeSeqs(VoiceQueueEntry::kPackedUri), (std::vector<uint32_t>{0, 2}));
  EXPECT_EQ(channel->fecEvents, 0u);
}

TEST_F(AudioDataQueueTest, BroadcastsCarryTheReceiversEveryFortiethTime) {
  queue.setBroadcastReceivers({5, 6});
  for (uint32_t i = 0; i < 41; ++i) queue.pushBroadcastVoice(3, voiceOf(10), i, 1, 0);
  clock.settle();
  ASSERT_EQ(channel->sent.size(), 41u);
  for (size_t i = 0; i < channel->sent.size(); ++i) {
    EXPECT_EQ(channel->sent[i].uri, protocol::session::PBroadcastVoice4::kUri);
    EXPECT_EQ(channel->sent[i].receivers.empty(), i % 40 != 0) << i;
  }
}

TEST_F(AudioDataQueueTest, ALongTalkIsAnnouncedAfterTenSeconds) {
  struct Case {
    uint32_t packets, lastSeq;
    bool canSpeak, announced;
  };
  for (const Case c : {Case{71, 1000, true, true}, Case{70, 1000, true, false}, Case{71, 140, true, false},
                       Case{71, 1000, false, false}}) {
    SCOPED_TRACE(c.packets);
    queue.setCanSpeak(c.canSpeak ? 1 : 0);
    for (uint32_t i = 0; i < c.packets; ++i) push(c.lastSeq - 2 * (c.packets - 1 - i));
    clock.advance(10'000);
    ASSERT_EQ(channel->announcements.size(), c.announced ? 1u : 0u);
    if (c.announced) {
      const protocol::session::PIAmSpeaking2& notice = channel->announcements[0];
      EXPECT_EQ(notice.firstSeq, 858u);
      EXPECT_EQ(notice.uid, FakeQueueChannel::kUid);
      EXPECT_EQ(notice.masterIp, FakeQueueChannel::kMasterIp);
      EXPECT_EQ(notice.pid, FakeQueueChannel::kPid);
      EXPECT_TRUE(notice.canSpeak);
      EXPECT_EQ(notice.token, expectedToken(notice.time, notice.pid, 1, notice.uid));
      EXPECT_EQ(channel->announcementReceivers, std::vector<uint32_t>{FakeQueueChannel::kPid});
    }
    channel->announcements.clear();
    // The count restarts, and the tick is disarmed until the next packet.
    clock.advance(20'000);
    EXPECT_TRUE(channel->announcements.empty());
  }
}

TEST_F(AudioDataQueueTest, SendingEventAndPeerPingsRunOnTheTaskThread) {
  queue.postSendingVoiceEvent();
  EXPECT_TRUE(channel->hostEvents.empty());
  clock.settle();
  EXPECT_EQ(channel->hostEvents, std::vector<uint32_t>{protocol::session::ETAudioEvent::kCode});
  // While talking, the sender thread pings the other speakers every 17 wakes.
  push(0);
  clock.advance(17 * AudioDataQueue::kWakeIntervalMs);
  EXPECT_EQ(channel->pings, 1u);
}

TEST_F(AudioDataQueueTest, CloseJoinsTheSenderThreadAndLaterPushesStayUnsent) {
  queue.close();
  push(0);
  clock.advance(200);
  EXPECT_TRUE(channel->sent.empty());
  queue.close();
}

}  // namespace
