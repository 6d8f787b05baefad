/*
 * Takes a client's voice traffic, turns it from its up-link into its down-link form and hands it
 * to the hub, which spreads it and keeps it for resends. Full voice passes repair first, so
 * packets it helps rebuild go out before it; rebuilt packets and fresh ones meet in relayUp.
 * Acknowledgement comes last, since it reports what the hub holds by then. The service's own mutex
 * guards only the set of clients that want an acknowledgement per packet, and is released before
 * anything is sent or the hub is called.
 */
#include "rig/ProxyVoiceService.h"

#include <string>
#include <vector>

#include "platform/tamrin/Framing.h"
#include "platform/tamrin/IProtoPacket.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoPacket.h"
#include "platform/tav/Errors.h"
#include "platform/tav/Unpack.h"
#include "protocol/PingRecords.h"
#include "protocol/Resend.h"
#include "protocol/Session.h"
#include "protocol/Voice.h"
#include "rig/ProxyHub.h"

namespace rig {

namespace {

using protocol::session::PChatQualityVoiceAck;
using protocol::session::PChatQualityVoiceExRes;
using protocol::session::PChatVoice;
using protocol::session::PNotifyMPSubChnChangedWithPid;
using protocol::session::PP2pPing2;
using protocol::session::PP2pPing3;
using protocol::session::PReSendVoice;
using protocol::session::PReSendVoice2;
using protocol::session::PStopVoice;
using protocol::session::PVoiceAckParamsRes;
using protocol::session::PVoiceFecData;
using protocol::session::PVoiceNak;
using protocol::session::PVoiceSAck;
using protocol::session::SeqSegment;

/// The mark of a split payload, in its second byte, which the relayed form carries in its last word.
bool markedPayload(std::string_view payload) {
  // A payload of fewer than two bytes has no mark. For the bytes 05 81 the second has its top bit
  // set and the answer is true; for 05 01 it is false.
  constexpr uint8_t kMarkBit = 0x80;
  return payload.size() > 1 && (static_cast<uint8_t>(payload[1]) & kMarkBit) != 0;
}

/// A client that moves takes its voice, and what it hears, to the new sub-channel.
void onSubChannelChange(ProxyClient& from, const IProtoPacket& packet) {
  const auto notice = packet.as<PNotifyMPSubChnChangedWithPid>();
  // The sub-channel is read anew for each packet relayed, so the change applies from the next one
  // on; a notice about another uid changes nothing.
  if (from.loggedIn() && notice.ownUid == from.uid) from.pid = notice.newPid;
}

// The view points into `signalPacket`, which must outlive it. A packet shorter than the header
// would make substr throw std::out_of_range, so this is for packets just framed here.
std::string_view bodyOf(std::string_view signalPacket) { return signalPacket.substr(framing::kSignalHeaderSize); }

}  // namespace

ProxyVoiceService::ProxyVoiceService(ProxyHub& hub, uint32_t hopIp) : m_hub(hub), m_hopIp(hopIp) {}

bool ProxyVoiceService::onPacket(ProxyClient& from, const IProtoPacket& packet, bool /*overUdp*/) {
  try {
    // The head is looked at before the URI because audio framing carries only the compact voice
    // form here; any other URI under it is left untaken.
    if (framing::readHead(packet.getBytes()).head == framing::Head::kAudio) {
      if (packet.getUri() != PPackChatQualityVoiceEx::kUri) return false;
      onCompactVoice(from, packet);
      return true;
    }
    switch (packet.getUri()) {
      case PChatVoice::kUriUp:
      case PChatVoice::kUriUpEx:
        onVoice(from, packet.getUri(), packet.as<PChatVoice>(), packet.getBody());
        return true;
      case PVoiceFecData::kUri:
        onParity(from, packet);
        return true;
      case PStopVoice::kUri:
        // Relayed byte for byte as it came, and only when the speaker it names is the client
        // itself.
        if (from.loggedIn() && packet.as<PStopVoice>().uid == from.uid) m_hub.relay(from, packet.getBytes());
        return true;
      case PP2pPing2::kUri:
        if (from.loggedIn()) m_hub.relay(from, packet.getBytes());
        return true;
      case PP2pPing3::kUri:
        onPing3(from, packet);
        return true;
      case PReSendVoice::kUri: {
        const auto request = packet.as<PReSendVoice>();
        onResendRequest(from, request.uid, request.seq);
        return true;
      }
      case PReSendVoice2::kUri: {
        const auto request = packet.as<PReSendVoice2>();
        onResendRequest(from, request.uid, request.seq);
        return true;
      }
      case PVoiceNak::kUri:
        onNak(from, packet);
        return true;
      case PVoiceAckParamsRes::kUri:
        onAckParams(from, packet);
        return true;
      case PNotifyMPSubChnChangedWithPid::kUri:
        onSubChannelChange(from, packet);
        return true;
      default:
        return false;
    }
  } catch (const tav::UnpackError&) {
    return true;  // ours, but cut or malformed: dropped
  }
}

void ProxyVoiceService::onClientGone(ProxyClient& client) {
  std::lock_guard lock(m_mutex);
  // The set is keyed by address, so an entry left behind could pass to a later client that happens
  // to be created at the same place.
  m_ackedClients.erase(&client);
}

void ProxyVoiceService::onVoice(ProxyClient& from, uint32_t uri, const PChatVoice& voice, std::string_view body) {
  if (!from.loggedIn() || voice.uid != from.uid) return;
  // A resent copy carries another number than the packet that the parity covered, so only originals are kept.
  if ((voice.seq & 1) == 0) {
    for (const std::string& rebuilt : m_hub.repairWithPacket(voice.uid, voice.seq, uri, body)) {
      relayRebuilt(from, rebuilt);
    }
  }
  // The argument runs relayUp before `acknowledge` starts, so the acknowledgement already includes
  // this packet and any rebuilt above.
  acknowledge(from, voice.seq, relayUp(from, uri, voice));
}

bool ProxyVoiceService::relayUp(ProxyClient& from, uint32_t uri, const PChatVoice& voice) {
  // onVoice has checked this for the packet it received, but a rebuilt packet gets its uid from
  // the repaired bytes and is first checked here.
  if (voice.uid != from.uid) return false;
  std::string packet;
  uint32_t downUri = 0;
  if (uri == PChatVoice::kUriUp) {
    PChatVoice down = voice;
    // The listeners' sub-channel comes from the client's state, not from what the packet claims.
    down.pid = from.pid;
    downUri = PChatVoice::kUriDown;
    packet = ProtoHelper::ProtoToString(downUri, down);
  } else {
    PChatQualityVoiceExRes down;
    // Copies the shared base part in one go; only the sub-channel and the extra word are then set
    // for the down-link form.
    static_cast<PChatVoice&>(down) = voice;
    down.pid = from.pid;
    down.extra = markedPayload(voice.payload.view()) ? PChatQualityVoiceExRes::kMarkedExtra : 0;
    downUri = PChatQualityVoiceExRes::kUri;
    packet = ProtoHelper::ProtoToString(downUri, down);
  }
  // Both views point into the local `packet`, which lasts through the call; the hub copies what it
  // keeps.
  return m_hub.relayVoice(
      from, {.uid = voice.uid, .seq = voice.seq, .uri = downUri, .packet = packet, .body = bodyOf(packet)});
}

void ProxyVoiceService::relayRebuilt(ProxyClient& from, std::string_view rebuilt) {
  tav::Unpack unpack(rebuilt);
  // The rebuilt bytes start with the URI, as coveredBytes laid them out, and the record follows.
  // Bytes too short throw UnpackError, which onPacket catches.
  const uint32_t uri = unpack.pop_uint32();
  if (uri != PChatVoice::kUriUp && uri != PChatVoice::kUriUpEx) return;
  PChatVoice voice;
  ProtoHelper::unpack(rebuilt.substr(sizeof uri), voice);
  relayUp(from, uri, voice);
}

void ProxyVoiceService::onCompactVoice(ProxyClient& from, const IProtoPacket& packet) {
  if (!from.loggedIn()) return;
  PPackChatQualityVoiceExRes down;
  ProtoHelper::unpackAudio(packet.getBody(), down);
  // The speaker leaves itself out of its packets; the listener learns it from the proxy.
  down.uid = from.uid;
  down.pid = from.pid;
  // Without the flag the uid filled in above would not be announced to the listener; the flags
  // that the speaker set are kept.
  down.flags |= PPackChatQualityVoiceEx::kFlagUid;
  ProtoPacket framed;
  framed.assignAudio(PPackChatQualityVoiceExRes::kUri, down);
  // No parity covers the compact form.
  const bool relayed = m_hub.relayVoice(from, {.uid = from.uid, .seq = down.seq, .packet = framed.getBytes()});
  acknowledge(from, down.seq, relayed);
}

void ProxyVoiceService::acknowledge(ProxyClient& from, uint32_t seq, bool relayed) {
  bool perPacket = false;
  {
    std::lock_guard lock(m_mutex);
    // Looked up under the lock but acted on after it, so that no send happens while the set is
    // locked.
    perPacket = m_ackedClients.contains(&from);
  }
  if (perPacket) {
    PChatQualityVoiceAck ack;
    ack.seq = seq;
    // Sent for repeated copies too, with the number as received: copy 101 of packet 100 is
    // acknowledged as 101.
    from.send(ProtoHelper::ProtoToString(PChatQualityVoiceAck::kUri, ack));
  }
  // A copy that the hub had already adds nothing to what the speaker was told.
  if (!relayed) return;
  // Empty until the hub has heard the speaker, in which case nothing is sent.
  if (const auto sack = m_hub.sackOf(from.uid)) from.send(ProtoHelper::ProtoToString(PVoiceSAck::kUri, *sack));
}

void ProxyVoiceService::onParity(ProxyClient& from, const IProtoPacket& packet) {
  const auto datum = packet.as<PVoiceFecData>();
  if (!from.loggedIn() || datum.uid != from.uid) return;
  // Rebuilt packets are relayed without an acknowledgement of their own; the hub counts them, so
  // the next one sent for this speaker covers them.
  for (const std::string& rebuilt : m_hub.repairWithParity(datum)) relayRebuilt(from, rebuilt);
}

void ProxyVoiceService::onPing3(ProxyClient& from, const IProtoPacket& packet) {
  auto ping = packet.as<PP2pPing3>();
  if (!from.loggedIn() || ping.uid != from.uid) return;
  // The listener writes its own leg over the last hop's.
  ping.legs.emplace_back().hopWord = uint64_t{m_hopIp} << 32;
  // Re-encoded because the record has grown by a leg. The hop's address fills the upper 32 bits,
  // so 0x1234 gives 0x0000123400000000; widening before the shift keeps it from being lost.
  m_hub.relay(from, ProtoHelper::ProtoToString(PP2pPing3::kUri, ping));
}

void ProxyVoiceService::onResendRequest(ProxyClient& from, uint32_t uid, uint32_t seq) {
  // One kept packet settles the request. Otherwise the speaker is asked, and its copy under the
  // odd number has the same key, so it is relayed as the missing packet.
  if (!from.loggedIn() || m_hub.resend(from, uid, seq) > 0) return;
  // Lost on the way up: the speaker answers from its own history, and the hub relays the copy.
  PReSendVoice ask;
  ask.uid = uid;
  ask.seq = seq;
  // The request goes to the speaker's link in the listener's own sub-channel; if there is none,
  // the request ends here.
  m_hub.sendToSpeaker(uid, from.pid, ProtoHelper::ProtoToString(PReSendVoice::kUri, ask));
}

void ProxyVoiceService::onNak(ProxyClient& from, const IProtoPacket& packet) {
  if (!from.loggedIn()) return;
  const auto nak = packet.as<PVoiceNak>();
  for (const auto& [uid, missing] : nak.users) {
    // A speaker gone quiet: the listener wants whatever came after the last packet it has.
    if (missing.segments.empty()) {
      // Here lastSeq is the starting point; when segments are present it is not used.
      m_hub.resendAfter(from, uid, missing.lastSeq);
      continue;
    }
    // Each segment is answered from the hub's kept packets alone; unlike a single request, a NAK
    // does not go on to the speaker.
    for (const SeqSegment& segment : missing.segments) m_hub.resend(from, uid, segment);
  }
}

void ProxyVoiceService::onAckParams(ProxyClient& from, const IProtoPacket& packet) {
  const auto reply = packet.as<PVoiceAckParamsRes>();
  if (!from.loggedIn() || reply.uid != from.uid) return;
  constexpr uint16_t kAcksOn = 1;
  std::lock_guard lock(m_mutex);
  // Any flag other than 1 turns the acknowledgements off. Repeating either setting is harmless,
  // since the set holds a client at most once.
  if (reply.flag == kAcksOn) {
    m_ackedClients.insert(&from);
  } else {
    m_ackedClients.erase(&from);
  }
}

}  // namespace rig
