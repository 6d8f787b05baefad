/*
 * Feeds packets to two voice proxies on one hub and checks what every attached client is sent. A
 * test builds a record, frames it, hands it to a proxy as coming from one client's link, and then
 * reads the packets written down by the fake clients, picked by URI. The hub is what the proxies
 * share: a copy that arrives over the second proxy is known there as a repeat, and repairs and
 * resends are served from what either relayed. Sequence numbers step by two, so 40 followed by 44
 * means that one packet, 42, is missing.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/fec/ReceiverFecCache.h"
#include "audio/fec/SenderFecQueue.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoPacket.h"
#include "protocol/PingRecords.h"
#include "protocol/Resend.h"
#include "protocol/Session.h"
#include "protocol/Voice.h"
#include "rig/ProxyHub.h"
#include "rig/ProxyVoiceService.h"

namespace {

using protocol::session::PChatQualityVoiceAck;
using protocol::session::PChatQualityVoiceExRes;
using protocol::session::PChatVoice;
using protocol::session::PNotifyMPSubChnChangedWithPid;
using protocol::session::PP2pPing3;
using protocol::session::PReSendVoice;
using protocol::session::PReSendVoice2;
using protocol::session::PStopVoice;
using protocol::session::PVoiceAckParamsRes;
using protocol::session::PVoiceFecData;
using protocol::session::PVoiceNak;
using protocol::session::PVoiceSAck;
using protocol::session::SeqSegment;
using protocol::session::VoiceChatEx;

// Each proxy's own hop address. A relayed ping names it, which tells the proxies apart.
constexpr uint32_t kHopA = 0x0A00007F, kHopB = 0x0B00007F;
constexpr uint32_t kSpeaker = 10, kListener = 20, kStranger = 30;
constexpr uint32_t kPid = 5, kOtherPid = 6;

/// A client as its proxy sees it, that writes down every packet it was sent.
struct FakeClient : rig::ProxyClient {
  // Logged in over both transports and master, so a client hears everything meant for it unless a
  // test lowers one of these.
  FakeClient(uint32_t u, uint32_t s, uint32_t p) {
    uid = u;
    sid = s;
    pid = p;
    tcpLoggedIn = udpLoggedIn = master = true;
  }
  // The three ways of sending end in one list: the tests see which packets a client got and in
  // what order, not which transport carried them.
  void sendTcp(std::string_view packet) override { sent.emplace_back(packet); }
  void sendUdp(std::string_view packet) override { sent.emplace_back(packet); }
  void send(std::string_view packet) override { sent.emplace_back(packet); }

  /// The packets of that URI, in the order sent.
  std::vector<ProtoPacket> received(uint32_t uri) const {
    std::vector<ProtoPacket> packets;
    for (const std::string& bytes : sent) {
      ProtoPacket packet;
      // Each packet sent must parse, also those of other URIs that the caller did not ask for.
      EXPECT_TRUE(packet.assign(bytes, 0));
      if (packet.getUri() == uri) packets.push_back(packet);
    }
    return packets;
  }
  // Kept in order of arrival and with repeats, so a packet relayed twice or out of turn shows in a
  // comparison.
  std::vector<uint32_t> voiceSeqs() const {
    std::vector<uint32_t> seqs;
    for (const ProtoPacket& packet : received(PChatVoice::kUriDown)) seqs.push_back(packet.as<PChatVoice>().seq);
    return seqs;
  }

  std::vector<std::string> sent;
};

// The form that parity is computed over: the URI as four bytes, lowest first, then the record,
// without the rest of the frame. A URI of 0x0102 gives 02 01 00 00.
std::string withUri(uint32_t uri, std::string_view body) {
  std::string bytes(4, '\0');
  for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>(uri >> (8 * i) & 0xFF);
  return bytes.append(body);
}

/// Two proxies on one hub; the speaker and the listener each have a link to both, as with double voice.
class ProxyVoiceTest : public ::testing::Test {
 protected:
  ProxyVoiceTest() {
    for (FakeClient* client : {&speakerA, &speakerB, &listenerA, &listenerB, &stranger, &ownOtherChannel}) {
      hub.attach(*client);
    }
  }

  // Every field follows from the arguments, so the same call gives the same bytes again and a
  // relayed body can be compared with a fresh record.
  static PChatVoice voice(uint32_t seq, uint32_t uid = kSpeaker) {
    PChatVoice record;
    record.seq = seq;
    record.time = 1000 + seq;
    record.uid = uid;
    record.pid = kPid;
    record.payload = std::string("voice of ") + std::to_string(seq);
    return record;
  }
  static ProtoPacket packet(uint32_t uri, const tav::Marshallable& record) {
    ProtoPacket framed;
    framed.assignSignal(uri, record, kResSuccess);
    return framed;
  }
  /// The speaker says `seq` over both proxies.
  void speak(uint32_t seq) {
    // Proxy A always gets its copy first. Its copy is the new one and proxy B's the repeat, on
    // which the acknowledgement test depends.
    const ProtoPacket up = packet(PChatVoice::kUriUp, voice(seq));
    EXPECT_TRUE(proxyA.onPacket(speakerA, up, true));
    EXPECT_TRUE(proxyB.onPacket(speakerB, up, true));
  }

  rig::ProxyHub hub;
  rig::ProxyVoiceService proxyA{hub, kHopA}, proxyB{hub, kHopB};
  FakeClient speakerA{kSpeaker, 1, kPid}, speakerB{kSpeaker, 1, kPid};
  FakeClient listenerA{kListener, 2, kPid}, listenerB{kListener, 2, kPid};
  FakeClient stranger{kStranger, 3, kOtherPid};
  /// The speaker's user in another channel of its process, on the same sub-channel.
  FakeClient ownOtherChannel{kSpeaker, 4, kPid};
};

TEST_F(ProxyVoiceTest, RelaysEachPacketOnceToTheSubChannelOnly) {
  speak(40);
  speak(42);
  speak(40);  // a repeated copy

  // The client in the speaker's other channel has the speaker's uid and still hears the voice, so
  // the uid alone must not be what keeps a speaker from hearing itself.
  for (const FakeClient* client : {&listenerA, &listenerB, &ownOtherChannel}) {
    EXPECT_EQ(client->voiceSeqs(), (std::vector<uint32_t>{40, 42}));
  }
  EXPECT_TRUE(stranger.sent.empty());
  EXPECT_TRUE(speakerA.received(PChatVoice::kUriDown).empty());
  EXPECT_TRUE(speakerB.received(PChatVoice::kUriDown).empty());
  // The record goes down byte for byte as it came up; only the URI differs.
  EXPECT_EQ(listenerA.received(PChatVoice::kUriDown)[0].getBody(), voice(40).pack_to_string());

  // A slave link keeps the proxy in reserve and hears nothing.
  FakeClient slave{kListener, 2, kPid};
  slave.master = false;
  hub.attach(slave);
  speak(44);
  EXPECT_TRUE(slave.sent.empty());
}

TEST_F(ProxyVoiceTest, RelaysTheDownLinkForms) {
  // The split form keeps the payload's mark in its last word.
  VoiceChatEx payload;
  payload.count = 1;
  payload.marked = true;
  payload.frames = std::string("\x01") + "frame";
  PChatVoice split = voice(40);
  split.payload = payload.pack_to_string();
  proxyA.onPacket(speakerA, packet(PChatVoice::kUriUpEx, split), true);
  const auto relayed = listenerA.received(PChatQualityVoiceExRes::kUri);
  ASSERT_EQ(relayed.size(), 1u);
  // The up-link record is unchanged and one 32-bit word is added, with all bits set for a marked
  // payload.
  EXPECT_EQ(relayed[0].getBody(), split.pack_to_string() + std::string(4, '\xFF'));
  EXPECT_EQ(relayed[0].as<PChatQualityVoiceExRes>().extra, PChatQualityVoiceExRes::kMarkedExtra);

  // The compact form gains the speaker's uid, which it leaves out on the way up.
  PPackChatQualityVoiceEx compact;
  compact.seq = 42;
  compact.time = 77;
  compact.pid = kPid;
  compact.count = 2;
  compact.codec = 3;
  compact.frameIndex = 9;
  compact.payload = std::string("frames");
  ProtoPacket up;
  up.assignAudio(PPackChatQualityVoiceEx::kUri, compact);
  proxyA.onPacket(speakerA, up, true);
  proxyB.onPacket(speakerB, up, true);
  const auto down = listenerA.received(PPackChatQualityVoiceExRes::kUri);
  ASSERT_EQ(down.size(), 1u);
  PPackChatQualityVoiceExRes heard;
  // The compact form is written by the audio packing, so it is read with its counterpart and not
  // with as<>.
  ProtoHelper::unpackAudio(down[0].getBody(), heard);
  EXPECT_EQ(heard.uid, kSpeaker);
  EXPECT_EQ(heard.flags, PPackChatQualityVoiceEx::kSendFlags | PPackChatQualityVoiceEx::kFlagUid);
  EXPECT_EQ(heard.seq, 42u);
  EXPECT_EQ(heard.time, 77u);
  EXPECT_EQ(heard.frameIndex, 9u);
  EXPECT_EQ(heard.payload.view(), "frames");
}

TEST_F(ProxyVoiceTest, RelaysStopNoticesAndPingsOfItsOwnSenderOnly) {
  PStopVoice stop;
  stop.uid = kSpeaker;
  stop.pid = kPid;
  proxyA.onPacket(speakerA, packet(PStopVoice::kUri, stop), false);
  EXPECT_EQ(listenerA.received(PStopVoice::kUri).size(), 1u);

  PP2pPing3 ping;
  ping.pid = kPid;
  ping.uid = kSpeaker;
  ping.legs.emplace_back().rtt = 25;
  proxyA.onPacket(speakerA, packet(PP2pPing3::kUri, ping), true);
  const auto pings = listenerB.received(PP2pPing3::kUri);
  ASSERT_EQ(pings.size(), 1u);
  const auto heard = pings[0].as<PP2pPing3>();
  ASSERT_EQ(heard.legs.size(), 2u);
  // The sender's own leg comes through untouched, and the relaying proxy adds one leg with its own
  // address.
  EXPECT_EQ(heard.legs[0].rtt, 25u);
  EXPECT_EQ(heard.legs[1].hopIp(), kHopA);

  // A client may not speak, stop or ping for another user.
  stop.uid = kListener;
  proxyA.onPacket(speakerA, packet(PStopVoice::kUri, stop), false);
  proxyA.onPacket(speakerA, packet(PChatVoice::kUriUp, voice(50, kListener)), true);
  // Still the one genuine stop from above: the forged one has added nothing.
  EXPECT_EQ(listenerA.received(PStopVoice::kUri).size(), 1u);
  EXPECT_TRUE(listenerA.voiceSeqs().empty());
  EXPECT_TRUE(stranger.sent.empty());
}

TEST_F(ProxyVoiceTest, RepairsTheUpLinkFromTheSpeakersParity) {
  // One row of two packets: the speaker's parity covers each packet's URI and record.
  SenderFecQueue speakerParity;
  speakerParity.setGeometry(1, 2);
  speakerParity.add(40, withUri(PChatVoice::kUriUp, voice(40).pack_to_string()));
  // The second packet completes the row of two, and only then is there parity to take.
  const FecParityOutput out = speakerParity.add(42, withUri(PChatVoice::kUriUp, voice(42).pack_to_string()));
  ASSERT_FALSE(out.rowParity.empty());
  PVoiceFecData datum;
  datum.rows = 1;
  datum.tag = out.rowTag;
  datum.uid = kSpeaker;
  datum.pid = kPid;
  datum.parity = std::string(out.rowParity);

  // An earlier row's parity opens the hub's repair of the speaker; a queue rebuilds nothing up to its opening parity.
  PVoiceFecData opening = datum;
  opening.tag = 2;
  proxyA.onPacket(speakerA, packet(PVoiceFecData::kUri, opening), true);
  proxyA.onPacket(speakerA, packet(PVoiceFecData::kUri, datum), true);
  speak(40);  // 42 is lost on the way up, over both proxies
  // The arrival of 40 completes the row, and the rebuilt 42 is relayed before the packet that made
  // the repair possible.
  EXPECT_EQ(listenerA.voiceSeqs(), (std::vector<uint32_t>{42, 40}));
  EXPECT_EQ(listenerA.received(PChatVoice::kUriDown)[0].getBody(), voice(42).pack_to_string());
  EXPECT_TRUE(listenerA.received(PVoiceFecData::kUri).empty()) << "the speaker's parity is not passed on";
}

TEST_F(ProxyVoiceTest, DownLinkParityLetsTheListenerRebuildWhatItRelayed) {
  hub.setParity(1, 2);
  speak(40);
  speak(42);
  const auto parities = listenerA.received(PVoiceFecData::kUri);
  ASSERT_EQ(parities.size(), 1u);
  const auto datum = parities[0].as<PVoiceFecData>();
  // A row's parity carries the sequence number of the row's last packet.
  EXPECT_EQ(datum.tag, 42u);
  EXPECT_EQ(datum.kind, PVoiceFecData::Kind::kRow);
  EXPECT_EQ(datum.uid, kSpeaker);

  // The listener missed 42: its own cache rebuilds the packet as it was relayed.
  const auto relayed = listenerA.received(PChatVoice::kUriDown);
  ReceiverFecCache listener;
  PVoiceFecData opening = datum;  // an earlier row's, which opens the listener's queue
  opening.tag = 2;
  listener.onFecData(opening, 0);
  listener.onFecData(datum, 0);
  // The parity was taken over the down-link packets, so the cache must be fed the down-link URI.
  // With the up-link one the rebuilt bytes would come out wrong.
  const auto rebuilt = listener.onData(kSpeaker, 40, withUri(PChatVoice::kUriDown, relayed[0].getBody()));
  ASSERT_EQ(rebuilt.size(), 1u);
  EXPECT_EQ(rebuilt[0], withUri(PChatVoice::kUriDown, relayed[1].getBody()));
}

TEST_F(ProxyVoiceTest, AcknowledgesSelectivelyAndPerPacketOnceAsked) {
  speak(40);
  speak(44);  // 42 never came
  const auto sacks = speakerA.received(PVoiceSAck::kUri);
  ASSERT_EQ(sacks.size(), 2u);
  const auto sack = sacks[1].as<PVoiceSAck>();
  // The number is the last packet before the first gap, and what arrived beyond the gap follows as
  // segments: 40, then 44 to 44.
  EXPECT_EQ(sack.seq, 40u);
  ASSERT_EQ(sack.segments.size(), 1u);
  EXPECT_EQ(sack.segments[0].first, 44u);
  EXPECT_EQ(sack.segments[0].last, 44u);
  EXPECT_TRUE(speakerB.received(PVoiceSAck::kUri).empty()) << "its copies added nothing";
  EXPECT_TRUE(speakerA.received(PChatQualityVoiceAck::kUri).empty());

  PVoiceAckParamsRes accepted;
  accepted.uid = kSpeaker;
  // From here on the speaker also gets one acknowledgement for each new packet.
  accepted.flag = 1;
  proxyA.onPacket(speakerA, packet(PVoiceAckParamsRes::kUri, accepted), false);
  speak(42);
  const auto acks = speakerA.received(PChatQualityVoiceAck::kUri);
  ASSERT_EQ(acks.size(), 1u);
  EXPECT_EQ(acks[0].as<PChatQualityVoiceAck>().seq, 42u);
  // With 42 in place the gap is closed, so the number moves on from 40 to 44.
  EXPECT_EQ(speakerA.received(PVoiceSAck::kUri).back().as<PVoiceSAck>().seq, 44u);
}

TEST_F(ProxyVoiceTest, AnswersResendRequestsFromWhatItRelayed) {
  for (uint32_t seq = 40; seq <= 46; seq += 2) speak(seq);
  // Drops the packets relayed so far, leaving only the answers to be counted.
  listenerA.sent.clear();

  PReSendVoice request;
  request.uid = kSpeaker;
  request.seq = 42;
  proxyA.onPacket(listenerA, packet(PReSendVoice::kUri, request), true);
  PReSendVoice2 request2;
  request2.ownUid = kListener;
  request2.uid = kSpeaker;
  request2.seq = 46;
  proxyA.onPacket(listenerA, packet(PReSendVoice2::kUri, request2), true);
  EXPECT_EQ(listenerA.voiceSeqs(), (std::vector<uint32_t>{42, 46}));

  // What the hub never had is asked of the speaker.
  request.seq = 48;
  proxyA.onPacket(listenerA, packet(PReSendVoice::kUri, request), true);
  const auto asked = speakerA.received(PReSendVoice::kUri);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].as<PReSendVoice>().seq, 48u);

  // Nor does a listener of another sub-channel get this one's voice.
  proxyA.onPacket(stranger, packet(PReSendVoice::kUri, request), true);
  // The hub does hold 42, so here it is the sub-channel alone that stands between the stranger and
  // the packet.
  request.seq = 42;
  proxyA.onPacket(stranger, packet(PReSendVoice::kUri, request), true);
  EXPECT_TRUE(stranger.voiceSeqs().empty());
}

TEST_F(ProxyVoiceTest, AnswersNaksBySegmentAndAfterTheLastPacket) {
  for (uint32_t seq = 40; seq <= 48; seq += 2) speak(seq);
  listenerA.sent.clear();

  PVoiceNak nak;
  nak.ownUid = kListener;
  SeqSegment& segment = nak.users[kSpeaker].segments.emplace_back();
  // Both ends of a segment are included: 42 to 44 asks for two packets.
  segment.first = 42;
  segment.last = 44;
  proxyA.onPacket(listenerA, packet(PVoiceNak::kUri, nak), true);
  EXPECT_EQ(listenerA.voiceSeqs(), (std::vector<uint32_t>{42, 44}));

  // Without segments: everything after the last packet the listener has.
  listenerA.sent.clear();
  // Clears the segment of the first request, since the form tested here is the one that has none.
  nak.users[kSpeaker] = {};
  nak.users[kSpeaker].lastSeq = 44;
  proxyA.onPacket(listenerA, packet(PVoiceNak::kUri, nak), true);
  EXPECT_EQ(listenerA.voiceSeqs(), (std::vector<uint32_t>{46, 48}));
}

// The move belongs to the link that reported it: the same user's link to the other proxy stays on
// the old sub-channel and goes on hearing the speaker.
TEST_F(ProxyVoiceTest, FollowsASubChannelChangeAndDropsWhatItCannotRead) {
  PNotifyMPSubChnChangedWithPid moved;
  moved.ownUid = kListener;
  moved.oldPid = kPid;
  moved.newPid = kOtherPid;
  proxyA.onPacket(listenerA, packet(PNotifyMPSubChnChangedWithPid::kUri, moved), false);
  speak(40);
  EXPECT_TRUE(listenerA.voiceSeqs().empty());
  EXPECT_EQ(listenerB.voiceSeqs(), (std::vector<uint32_t>{40}));

  ProtoPacket cut;
  // The explicit count of 12 keeps the zero bytes inside the literal, where a plain C string would
  // end; the first word states the same 12.
  ASSERT_TRUE(cut.assign(std::string("\x0c\0\0\0\x02\xb3\0\0\xc8\0\x01\x02", 12), 0));
  EXPECT_TRUE(proxyA.onPacket(speakerA, cut, true)) << "a voice packet too short for its record is taken and dropped";
  // False means the packet is not this service's to handle, whereas true only says it was taken,
  // even if it was then dropped.
  EXPECT_FALSE(proxyA.onPacket(speakerA, packet(protocol::sessionUri(816), PStopVoice{}), true));
}

}  // namespace
