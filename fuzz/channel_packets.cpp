// Sequences of packets from a channel's media proxies, delivered to one live channel on the in-memory network.
//
// Each input gets a channel of its own, logged in to two proxies of the rig (master and slave), and the channel goes
// with the input: what one input leaves behind can neither change what the next one finds nor pass for a leak, so
// that each input reproduces on its own and the leak check looks at every one. An input is a run of packets, each as
//
//   u8 body length, u8 how, u8 which, body
//
// where `how` picks TCP or UDP (bit 0), the proxy (bit 1), the form (bits 2-3) and how long the clock runs on after
// the packet (bits 4-7, in steps of 10 ms), and `which` picks a URI or a record kind. The forms are a signalling
// packet of a URI the channel handles with the body as its record, a record built from the body's bytes so that
// the checks on speaker, sub-channel and framing pass and the deeper paths run, a compact voice packet, and the body
// as bytes on the wire as they stand. Between packets the listener's engine plays, so that the jitter buffers,
// resend policies and every timer run too.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "audio/CodecFraming.h"
#include "audiosdk/IVoxtra.h"
#include "platform/os/Network.h"
#include "platform/tamrin/Framing.h"
#include "platform/tamrin/ProtoHelper.h"
#include "protocol/Link.h"
#include "protocol/PingRecords.h"
#include "protocol/Resend.h"
#include "protocol/Session.h"
#include "protocol/StatisticsUdpLink.h"
#include "protocol/Text.h"
#include "protocol/Voice.h"
#include "rig/Call.h"
#include "rig/Engine.h"
#include "rig/MediaProxy.h"

namespace {

namespace ps = protocol::session;

constexpr uint32_t kSid = 610002, kUid = 91002, kPid = rig::Call::kPid;
/// The speakers that built records name; raw bodies name whom they like.
constexpr uint32_t kSpeakers[] = {91001, 91003, 91004, 91005};
constexpr uint32_t kJoinMs = rig::Call::kJoinMs;
constexpr uint32_t kFrameMs = rig::Call::kFrameMs;
/// After each input the clock runs on this long, so that what the input started reaches its timeouts.
constexpr uint32_t kSettleMs = 1500;

/// The URIs that a channel takes from its links.
constexpr uint32_t kUris[] = {
    ps::PChatVoice::kUriDown,
    ps::PChatQualityVoiceRes::kUri,
    ps::PChatQualityVoiceExRes::kUri,
    ps::PVoicePacketSet::kUri,
    ps::PVoiceSAck::kUri,
    ps::PVoiceFecData::kUri,
    ps::PStopVoice::kUri,
    ps::PIAmSpeaking2::kUri,
    ps::PBroadcastVoice2::kUri,
    ps::PVoiceAckParams::kUri,
    ps::PChatQualityVoiceAck::kUri,
    ps::PReSendVoice::kUri,
    ps::PMultiResendParams::kUri,
    ps::PMediaParam::kUri,
    ps::PCanSpeak::kUri,
    ps::PNotifySession::kUri,
    ps::PChatText::kUri,
    ps::PChatText2::kUri,
    ps::kBroadcastTextUri,
    ps::PP2pPing2::kUri,
    ps::PP2pPing3::kUri,
    ps::PRequestMediaProxyViaLinkdRes::kUri,
    ps::POnGetMediaProxyInfo::kUri,
    ps::PGetAllMediaProxyInfoRes::kUri,
    ps::PForceConnectMediaProxy::kUri,
    ps::PAdjustMediaProxyInfo::kUri,
    ps::PSessionProxyUpdate3::kUri,
    ps::PDoubleVoice::kUri,
    ps::PForceSingleVoice::kUri,
    ps::PApplyMediaDoubleRes::kUri,
    ps::PReconnectSess::kUri,
    ps::PLoginMediaProxyRes::kUri,
    ps::PLoginMediaProxyRes2::kUri,
    ps::PMediaProxyCheckRes::kUri,
    ps::PMediaProxyPingRes::kUri,
    ps::PMediaProxyPingRes2::kUri,
    ps::PMediaProxyDetectPing::kUri,
    ps::PNotifyVoicePkgNum::kUri,
};

/// Reads what it is asked for from the front of a body, and zeros once the body is used up.
class Reader {
 public:
  explicit Reader(std::string_view bytes) : m_bytes(bytes) {}
  uint8_t u8() {
    if (m_bytes.empty()) return 0;
    const auto value = static_cast<uint8_t>(m_bytes.front());
    m_bytes.remove_prefix(1);
    return value;
  }
  uint16_t u16() { return static_cast<uint16_t>(u8() | u8() << 8U); }
  uint32_t u32() { return u16() | uint32_t{u16()} << 16U; }
  std::string rest() {
    std::string all(m_bytes);
    m_bytes = {};
    return all;
  }

 private:
  std::string_view m_bytes;
};

/// Mostly near the numbers a call uses, so that packets meet the ones before them; now and then anywhere.
uint32_t seqFrom(Reader& in) {
  const uint8_t shape = in.u8();
  if (shape >= 0xF0) return in.u32();
  return 2U * (uint32_t{shape} + 64U * in.u8());
}

uint32_t speakerFrom(Reader& in) {
  const uint8_t pick = in.u8();
  return pick == 0xFF ? in.u32() : kSpeakers[pick % std::size(kSpeakers)];
}

/// Frames of a codec, each behind its header as the codec frames them, and with a frame byte in the split forms.
std::string framesFrom(Reader& in, uint16_t codec, bool split) {
  std::string frames;
  const uint32_t count = in.u8() % 6U;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t length = in.u8() % 64U;
    if (split) frames.push_back(static_cast<char>(in.u8()));
    uint8_t header[4] = {};
    const uint32_t headerLen = codec::frameHeaderLen(codec, false);
    if (headerLen <= sizeof header && codec::writeFrameHeader(std::span(header, headerLen), codec, length, false)) {
      frames.append(reinterpret_cast<const char*>(header), headerLen);
    }
    frames.append(length, static_cast<char>(i));
  }
  return frames;
}

std::string payloadFrom(Reader& in, bool split) {
  const uint16_t codec = in.u8() % 8U == 0 ? in.u16() : 2;
  if (!split) {
    ps::VoiceChat chat;
    chat.codecType = codec;
    chat.data = framesFrom(in, codec, false);
    return ProtoHelper::ProtoToString(0, chat).substr(framing::kSignalHeaderSize);
  }
  ps::VoiceChatEx chat;
  chat.firstByte = in.u8();
  chat.count = in.u8();
  chat.mode = in.u8() % 5U;
  chat.marked = (chat.count & 0x80U) != 0;
  chat.codecType = codec;
  chat.frameIndex = in.u8() % 4U == 0 ? in.u32() : in.u16();
  chat.frames = framesFrom(in, codec, true);
  return ProtoHelper::ProtoToString(0, chat).substr(framing::kSignalHeaderSize);
}

template <class Record>
void fillVoice(Record& voice, Reader& in, bool split) {
  voice.seq = seqFrom(in);
  voice.time = in.u32();
  voice.uid = speakerFrom(in);
  voice.pid = in.u8() == 0xFF ? in.u32() : kPid;
  voice.payload = payloadFrom(in, split);
}

/// A whole signalling packet: a voice packet in one of the forms that listeners receive.
std::string voicePacket(Reader& in) {
  switch (in.u8() % 4U) {
    case 0: {
      ps::PChatVoice voice;
      fillVoice(voice, in, false);
      return ProtoHelper::ProtoToString(ps::PChatVoice::kUriDown, voice);
    }
    case 1: {
      ps::PChatQualityVoiceRes voice;
      fillVoice(voice, in, false);
      voice.extra = in.u32();
      return ProtoHelper::ProtoToString(ps::PChatQualityVoiceRes::kUri, voice);
    }
    case 2: {
      ps::PBroadcastVoice2 voice;
      fillVoice(voice, in, in.u8() % 2U == 0);
      voice.roleFlags = in.u32();
      return ProtoHelper::ProtoToString(ps::PBroadcastVoice2::kUri, voice);
    }
    default: {
      ps::PChatQualityVoiceExRes voice;
      fillVoice(voice, in, true);
      voice.extra = in.u8() % 4U == 0 ? ps::PChatQualityVoiceExRes::kMarkedExtra : in.u32();
      return ProtoHelper::ProtoToString(ps::PChatQualityVoiceExRes::kUri, voice);
    }
  }
}

std::vector<ps::SeqSegment> segmentsFrom(Reader& in) {
  std::vector<ps::SeqSegment> segments(in.u8() % 4U);
  for (ps::SeqSegment& segment : segments) {
    segment.first = seqFrom(in);
    segment.last = segment.first + 2U * in.u8();
  }
  return segments;
}

/// A record of the kind `which` names, its fields from the body.
std::string recordPacket(uint8_t which, Reader& in) {
  using Key = ps::MediaParamKey;
  switch (which % 12U) {
    case 0:
    case 1:
      return voicePacket(in);
    case 2: {
      ps::PVoicePacketSet set;
      const uint32_t count = 1 + in.u8() % 4U;
      for (uint32_t i = 0; i < count; ++i) set.packets.emplace_back(voicePacket(in));
      return ProtoHelper::ProtoToString(ps::PVoicePacketSet::kUri, set);
    }
    case 3: {
      ps::PVoiceFecData parity;
      const uint8_t header = in.u8();
      parity.reset = (header & 0x80U) != 0;
      parity.kind = (header & 0x40U) != 0 ? ps::PVoiceFecData::Kind::kColumn : ps::PVoiceFecData::Kind::kRow;
      parity.rows = header >> 3U & 7U;
      parity.cols = header & 7U;
      parity.tag = seqFrom(in);
      parity.uid = speakerFrom(in);
      parity.pid = kPid;
      parity.parity = voicePacket(in).substr(framing::kSignalHeaderSize - 6);
      return ProtoHelper::ProtoToString(ps::PVoiceFecData::kUri, parity);
    }
    case 4: {
      ps::PStopVoice stop;
      stop.uid = speakerFrom(in);
      stop.pid = kPid;
      return ProtoHelper::ProtoToString(ps::PStopVoice::kUri, stop);
    }
    case 5: {
      ps::PIAmSpeaking2 speaking;
      speaking.firstSeq = seqFrom(in);
      speaking.uid = speakerFrom(in);
      speaking.pid = kPid;
      speaking.time = in.u32();
      speaking.canSpeak = (in.u8() & 1U) != 0;
      speaking.masterIp = rig::Call::kProxyIps[in.u8() % 2U];
      speaking.token = in.rest();
      return ProtoHelper::ProtoToString(ps::PIAmSpeaking2::kUri, speaking);
    }
    case 6: {
      ps::PVoiceSAck sack;
      sack.seq = seqFrom(in);
      sack.segments = segmentsFrom(in);
      return ProtoHelper::ProtoToString(ps::PVoiceSAck::kUri, sack);
    }
    case 7: {
      ps::PMediaParam media;
      static constexpr Key kKeys[] = {Key::kMediaTransStyle,
                                      Key::kAssembleFrameNum,
                                      Key::kAssembleQualityFrameNum,
                                      Key::kFrameTransMode,
                                      Key::kCriticalFrameThreshold,
                                      Key::kShortFrameHeader,
                                      Key::kBigChannel,
                                      Key::kFecParam,
                                      Key::kLbrOffset,
                                      Key::kLbrLevel,
                                      Key::kJitterSwitchFlags,
                                      Key::kStatUploadLevel,
                                      Key::kUserTrace,
                                      Key::kLowLostParams,
                                      Key::kPrefetchCount,
                                      Key::kSendPktIntervalNum};
      const uint32_t count = in.u8() % 6U;
      for (uint32_t i = 0; i < count; ++i) {
        const Key key = kKeys[in.u8() % std::size(kKeys)];
        media.params[static_cast<uint16_t>(key)] = in.u8() % 2U == 0 ? in.u8() : in.u32();
      }
      return ProtoHelper::ProtoToString(ps::PMediaParam::kUri, media);
    }
    case 8: {
      ps::PMultiResendParams resend;
      resend.enable = (in.u8() & 1U) != 0;
      resend.upLinkDoubleCopy = (in.u8() & 1U) != 0;
      resend.jitterBufferLen = in.u16();
      resend.minResendInterval = in.u16();
      resend.minNoDataInterval = in.u16();
      return ProtoHelper::ProtoToString(ps::PMultiResendParams::kUri, resend);
    }
    case 9: {
      ps::PVoiceAckParams ack;
      ack.flag = in.u8() % 3U;
      ack.rttThreshold = in.u16();
      return ProtoHelper::ProtoToString(ps::PVoiceAckParams::kUri, ack);
    }
    case 10: {
      ps::PChatQualityVoiceAck ack;
      ack.seq = seqFrom(in);
      return ProtoHelper::ProtoToString(ps::PChatQualityVoiceAck::kUri, ack);
    }
    default: {
      ps::PReSendVoice resend;
      resend.uid = in.u8() % 2U == 0 ? kUid : speakerFrom(in);
      resend.seq = seqFrom(in);
      return ProtoHelper::ProtoToString(ps::PReSendVoice::kUri, resend);
    }
  }
}

/// A compact voice packet from the proxy: its header, then the packed record as the body makes it.
std::string compactPacket(uint8_t which, std::string_view body) {
  std::string packet(framing::kAudioHeaderSize, '\0');
  packet.append(body);
  const size_t length = packet.size();
  packet[0] = static_cast<char>(length & 0xFFU);
  packet[1] = static_cast<char>(length >> 8U);
  packet[2] = static_cast<char>(which % 4U == 0 ? which : framing::kAudioUriDown);
  packet[3] = static_cast<char>(framing::kAudioMark);
  return packet;
}

std::string signalPacket(uint32_t uri, std::string_view body) {
  std::string packet(framing::kSignalHeaderSize, '\0');
  const auto length = static_cast<uint32_t>(framing::kSignalHeaderSize + body.size());
  for (size_t i = 0; i < 4; ++i) {
    packet[i] = static_cast<char>(length >> (8 * i));
    packet[4 + i] = static_cast<char>(uri >> (8 * i));
  }
  packet.append(body);
  return packet;
}

/// The rig around the one channel: the call's proxies and front server, and the client with the rig's engine.
class Rig {
 public:
  Rig() : m_client({.sid = kSid, .uid = kUid, .pid = kPid}) {
    m_call.startProxies({}, {std::begin(rig::Call::kProxyIps), std::end(rig::Call::kProxyIps)});
    m_client.host.setKeepNotes(false);
    m_engine = std::make_unique<rig::Engine>(*m_client.channel, kUid);
    m_client.attach(m_engine.get());
    m_call.admit(m_client, "cookie");
    run(kJoinMs);
  }
  // The channel goes before the engine that it calls.
  ~Rig() { m_client.release(); }
  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  /// Delivers one packet from a proxy to whichever of the channel's links on it `link` picks; over TCP where the
  /// proxy has no datagram link of the channel.
  void deliver(size_t proxy, bool overUdp, uint8_t link, std::string_view packet) {
    std::vector<rig::ProxyClient*> links;
    const auto gather = [&](bool udp) {
      m_call.proxies[proxy]->forEachClient([&](rig::ProxyClient& client) {
        if (client.uid == kUid && (udp ? client.udpLoggedIn : client.tcpLoggedIn)) links.push_back(&client);
      });
    };
    gather(overUdp);
    if (links.empty() && overUdp) {
      overUdp = false;
      gather(false);
    }
    if (links.empty()) return;
    rig::ProxyClient& to = *links[link % links.size()];
    // The proxy's lock is not needed to send: a send never calls back.
    if (overUdp) {
      to.sendUdp(packet);
    } else {
      to.sendTcp(packet);
    }
  }

  /// Lets `ms` pass while the engine plays one frame per frame time.
  void run(uint32_t ms) {
    for (uint32_t passed = 0; passed < ms; passed += kFrameMs) {
      m_call.clock.advance(kFrameMs);
      m_engine->play();
    }
  }

 private:
  rig::Call m_call;
  rig::CallClient m_client;
  std::unique_ptr<rig::Engine> m_engine;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto rig = std::make_unique<Rig>();
  std::string_view input(reinterpret_cast<const char*>(data), size);
  while (input.size() >= 3) {
    const auto length = static_cast<uint8_t>(input[0]);
    const auto how = static_cast<uint8_t>(input[1]);
    const auto which = static_cast<uint8_t>(input[2]);
    input.remove_prefix(3);
    const std::string_view body = input.substr(0, length);
    input.remove_prefix(body.size());

    const bool overUdp = (how & 1U) != 0;
    const size_t proxy = (how >> 1U) & 1U;
    std::string packet;
    switch ((how >> 2U) & 3U) {
      case 0:
        packet = signalPacket(kUris[which % std::size(kUris)], body);
        break;
      case 1: {
        Reader in(body);
        packet = recordPacket(which, in);
        break;
      }
      case 2:
        packet = compactPacket(which, body);
        break;
      default:
        packet = body;
        break;
    }
    rig->deliver(proxy, overUdp, which, packet);
    rig->run(static_cast<uint32_t>(how >> 4U) * 10U);
  }
  rig->run(kSettleMs);
  return 0;
}
