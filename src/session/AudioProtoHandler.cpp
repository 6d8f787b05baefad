/*
 * Routes each session packet through two tables of handlers. A URI found in the first is handled
 * on the calling thread with the caller's packet; for the rest a copy is posted to the task
 * thread, which searches the second table. The handlers read a typed record from the packet, or
 * pass it on whole, and hand the result to the owner's parts: the audio handler, the send queue,
 * the links, the chat operations or the host. Packet errors from a handler are caught in the half
 * that ran it, so one bad record costs just that packet.
 */
#include "session/AudioProtoHandler.h"

#include <algorithm>

#include "audio/AudioHandler.h"
#include "audio/jitter/CAudioJitterBuffer.h"
#include "audio/send/AudioDataQueue.h"
#include "audiosdk/ETSessEvent.h"
#include "audiosdk/IAudioSessionHost.h"
#include "audiosdk/SessRequest.h"
#include "foundation/AudioLogCtrl.h"
#include "foundation/PerfScope.h"
#include "foundation/Tasks.h"
#include "medialink/AudioLinkManager.h"
#include "platform/qvbase/Perf.h"
#include "platform/tamrin/ProtoA2U.h"
#include "platform/tamrin/ProtoStatData.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "platform/tav/Errors.h"
#include "protocol/PingRecords.h"
#include "protocol/ProxyList.h"
#include "protocol/Resend.h"
#include "protocol/Session.h"
#include "protocol/Text.h"
#include "protocol/Voice.h"
#include "session/AudioChat.h"
#include "session/Voxtra.h"
#include "session/VoxtraDataCenter.h"
#include "statistics/AudioRttJitterStat.h"
#include "statistics/AudioStatManager.h"

namespace ps = protocol::session;
using Key = ps::MediaParamKey;

namespace {

// The packed quality voice that a link makes from compact down-link bytes.
constexpr uint32_t kPackedVoiceUri = framing::kAudioUriDown;
// With this bit set, the low-lost setting is for the users whose uid is even.
constexpr uint32_t kEvenUidsOnly = 0x4000;

// Splits the URI into its low byte and the rest: 0x1234 is logged as the values of 0x12 and 0x34.
void logUnpackError(uint32_t uri) { ASDK_LOG("Unpack error, uri: ", uri >> 8, " - ", uri & 0xFF); }

// The parameter map is keyed by the plain 16-bit number, so a name needs this cast before a
// lookup.
constexpr uint16_t key(Key name) { return static_cast<uint16_t>(name); }

}  // namespace

// The three lists are independent. A URI entered in both tables would only reach the immediate
// handler, because that table is searched first. A new handler does not make the host forward its
// URI; that takes an entry in m_hostUris as well. onProxyPacket stands in both tables, so it must
// work on the receiving thread and on the task thread.
AudioProtoHandler::AudioProtoHandler(Voxtra* owner)
    : m_owner(owner),
      m_immediate{
          {ps::PChatVoice::kUriDown, &AudioProtoHandler::onVoice},
          {ps::PChatQualityVoiceRes::kUri, &AudioProtoHandler::onVoice},
          {ps::PChatQualityVoiceExRes::kUri, &AudioProtoHandler::onVoice},
          {kPackedVoiceUri, &AudioProtoHandler::onVoice},
          {ps::PVoicePacketSet::kUri, &AudioProtoHandler::onVoice},
          {ps::PVoiceSAck::kUri, &AudioProtoHandler::onVoiceSAck},
          {ps::PVoiceFecData::kUri, &AudioProtoHandler::onFecData},
          {ps::PStopVoice::kUri, &AudioProtoHandler::onStopVoice},
          {ps::PIAmSpeaking2::kUri, &AudioProtoHandler::onIAmSpeaking},
          {ps::PRequestMediaProxyViaLinkdRes::kUri, &AudioProtoHandler::onProxyPacket},
          {ps::POnGetMediaProxyInfo::kUri, &AudioProtoHandler::onProxyPacket},
          {ps::PGetAllMediaProxyInfoRes::kUri, &AudioProtoHandler::onProxyPacket},
          {ps::PForceConnectMediaProxy::kUri, &AudioProtoHandler::onProxyPacket},
          {ps::PAdjustMediaProxyInfo::kUri, &AudioProtoHandler::onProxyPacket},
          {ps::PSessionProxyUpdate3::kUri, &AudioProtoHandler::onProxyPacket},
      },
      m_onTaskThread{
          {ps::PBroadcastVoice2::kUri, &AudioProtoHandler::onBroadcastVoice},
          {ps::PVoiceAckParams::kUri, &AudioProtoHandler::onVoiceAckParams},
          {ps::PChatQualityVoiceAck::kUri, &AudioProtoHandler::onQualityVoiceAck},
          {ps::PReSendVoice::kUri, &AudioProtoHandler::onResendVoice},
          {ps::PChatText::kUri, &AudioProtoHandler::onChatText},
          {ps::PChatText2::kUri, &AudioProtoHandler::onChatText2},
          {ps::kBroadcastTextUri, &AudioProtoHandler::onBroadcastText},
          {ps::PP2pPing2::kUri, &AudioProtoHandler::onP2pPing2},
          {ps::PP2pPing3::kUri, &AudioProtoHandler::onP2pPingV3},
          {ps::PMultiResendParams::kUri, &AudioProtoHandler::onMultiResendParams},
          {ps::PMediaParam::kUri, &AudioProtoHandler::onMediaParam},
          {ps::PCanSpeak::kUri, &AudioProtoHandler::onCanSpeak},
          {ps::PNotifySession::kUri, &AudioProtoHandler::onNotifySession},
          {ps::PDoubleVoice::kUri, &AudioProtoHandler::onProxyPacket},
          {ps::PForceSingleVoice::kUri, &AudioProtoHandler::onProxyPacket},
          {ps::PApplyMediaDoubleRes::kUri, &AudioProtoHandler::onProxyPacket},
          {ps::PReconnectSess::kUri, &AudioProtoHandler::onProxyPacket},
      },
      m_hostUris{ps::PIAmSpeaking2::kUri,           ps::PRequestMediaProxyViaLinkdRes::kUri,
                 ps::POnGetMediaProxyInfo::kUri,    ps::PGetAllMediaProxyInfoRes::kUri,
                 ps::PForceConnectMediaProxy::kUri, ps::PAdjustMediaProxyInfo::kUri,
                 ps::PSessionProxyUpdate3::kUri,    ps::PDoubleVoice::kUri,
                 ps::PForceSingleVoice::kUri,       ps::PReconnectSess::kUri} {}

AudioProtoHandler::~AudioProtoHandler() = default;

AudioProtoHandler::HandlerTable::HandlerTable(std::initializer_list<std::pair<uint32_t, Handler>> entries)
    : m_entries(entries) {
  // Stable, so that of two entries for one URI the first wins, as in a map made from the same list.
  std::ranges::stable_sort(m_entries, {}, &std::pair<uint32_t, Handler>::first);
}

AudioProtoHandler::Handler AudioProtoHandler::HandlerTable::find(uint32_t uri) const {
  // The search relies on the order made by the constructor. It yields the first entry not below
  // uri, which may be a larger one or the end, hence the check for equality. With entries 10, 20,
  // 20, looking for 20 finds the first of the two, and looking for 15 lands on 20 and gives null.
  const auto found = std::ranges::lower_bound(m_entries, uri, {}, &std::pair<uint32_t, Handler>::first);
  return found != m_entries.end() && found->first == uri ? found->second : nullptr;
}

void AudioProtoHandler::handle(IProtoPacket* packet) {
  if (packet == nullptr) return;
  const uint32_t uri = packet->getUri();
  try {
    // An immediate handler works on the caller's own packet, with no copy and no change of thread.
    // It should therefore be quick and must not keep the packet, which stays the caller's.
    if (const Handler handler = m_immediate.find(uri)) {
      (this->*handler)(*packet);
      return;
    }
    IProtoPacketPool& pool = *m_owner->getHostPacketPool();
    // The copy is needed because the caller may release its packet before the task runs. A URI
    // that neither table knows is copied and posted too, and dropped without a log when the second
    // search gives null.
    postCall(m_owner->getTaskThread(), this, &AudioProtoHandler::handleClone, clonePacket(pool, *packet));
  } catch (const tav::PacketError&) {
    // Packing errors as well as unpacking ones: nothing of a received packet may throw into its deliverer.
    logUnpackError(uri);
  }
}

void AudioProtoHandler::handleClone(const IProtoPacket& packet) {
  // The clone is the task's alone; the handlers that pass it on take it by a pointer to a packet that may change.
  handleOnTaskThread(const_cast<IProtoPacket&>(packet));  // NOLINT(cppcoreguidelines-pro-type-const-cast): see above
}

// Needs a catch of its own: by the time the task runs, handle has returned and its catch no longer
// covers the handler. Only the second table is searched, so a packet with an immediate URI does
// nothing here.
void AudioProtoHandler::handleOnTaskThread(IProtoPacket& packet) {
  try {
    if (const Handler handler = m_onTaskThread.find(packet.getUri())) (this->*handler)(packet);
  } catch (const tav::PacketError&) {
    logUnpackError(packet.getUri());
  }
}

int AudioProtoHandler::getUriCount() const { return static_cast<int>(m_hostUris.size()); }

// Fills at most out.size() places, so a caller sizes the span with getUriCount first. A span of 4
// gets the first four URIs without any sign that more exist, and the tail of a longer span stays
// as it was.
void AudioProtoHandler::getUris(std::span<uint32_t> out) const {
  std::copy_n(m_hostUris.begin(), std::min(out.size(), m_hostUris.size()), out.begin());
}

// At once.

void AudioProtoHandler::onVoice(IProtoPacket& packet) {
  PERF_SCOPE("AudioProtoHandler::onVoice");
  const uint32_t sid = m_owner->getProtoUInfo()->getSid();
  // The first voice is reported once for a sid, and later packets give the ordinary news. Either
  // way the packet itself goes on to the audio handler below.
  if (hasFirstVoice(sid)) {
    m_owner->postMediaLinkNews(ps::MediaLinkNews::kVoice);
  } else {
    Perf::Stub(Perf::kLeave, "joinChannelSound.onVoice", 0);
    // The store is marked before the sid is remembered, so that m_firstVoiceSid never names a sid
    // that the store has no mark for.
    ProtoStatData::getInstance()->probeTime(sid, ProtoStatData::kFirstVoiceReceived);
    m_firstVoiceSid = sid;
    ASDK_LOG("Received first voice");
    m_owner->postMediaLinkNews(ps::MediaLinkNews::kFirstVoice);
  }
  m_owner->getAudioHandler()->onVoicePacket(&packet);
}

// The remembered value is 64 bits wide and starts at 4294967296, which no 32-bit sid can equal;
// even sid 0 is not mistaken for one already seen. Only one sid is remembered. After a move from
// sid 5 to 6 and back to 5, the first check fails, the store still has the mark for 5, and 5 is
// remembered again.
bool AudioProtoHandler::hasFirstVoice(uint32_t sid) {
  // The store never forgets a mark, so a sid once seen marked needs no second look, which would take its lock.
  if (m_firstVoiceSid == sid) return true;
  if (!ProtoStatData::getInstance()->has(sid, ProtoStatData::kFirstVoiceReceived)) return false;
  m_firstVoiceSid = sid;
  return true;
}

void AudioProtoHandler::onVoiceSAck(IProtoPacket& packet) {
  m_owner->getDataQueue()->onVoiceSAck(packet.as<ps::PVoiceSAck>());
}

// Takes the same way as voice but leaves out the first-voice step, so recovery data arriving early
// does not count as the first voice.
void AudioProtoHandler::onFecData(IProtoPacket& packet) { m_owner->getAudioHandler()->onVoicePacket(&packet); }

void AudioProtoHandler::onStopVoice(IProtoPacket& packet) {
  m_owner->getAudioChat()->onUserStopVoice(packet.as<ps::PStopVoice>());
}

void AudioProtoHandler::onIAmSpeaking(IProtoPacket& packet) {
  const auto notice = packet.as<ps::PIAmSpeaking2>();
  const ProtoUInfo& own = *m_owner->getProtoUInfo();
  // Both filters stand before the speaker table, so neither the own uid nor a speaker of another
  // sub-channel gets an entry in it.
  if (notice.uid == own.getUid()) return;
  if (notice.pid != own.getPid()) {
    ASDK_LOG("onIAmSpeaking: sub-channel-id mismatch, speaker ", notice.pid, ", mine ", own.getPid());
    return;
  }
  // The table's answer decides whether the audio handler hears of the notice at all.
  if (m_speakers.update(notice.uid, notice.firstSeq)) m_owner->getAudioHandler()->notifyIAmSpeaking(notice);
}

// The time is stamped for each packet routed here, not just for those that carry a list, and after
// the links have dealt with it. If that call throws, there is no stamp.
void AudioProtoHandler::onProxyPacket(IProtoPacket& packet) {
  m_owner->getLinkManager()->handleRequest(&packet);
  ProtoStatData::getInstance()->probeTime(m_owner->getProtoUInfo()->getSid(), ProtoStatData::kProxyListReceived);
}

// On the task thread.

void AudioProtoHandler::onBroadcastVoice(IProtoPacket& packet) {
  // The result code goes along because the check for success is made in the callee.
  m_owner->getAudioChat()->onBroadcastVoice(packet.as<ps::PBroadcastVoice2>(), packet.getResCode());
}

void AudioProtoHandler::onVoiceAckParams(IProtoPacket& packet) {
  const auto params = packet.as<ps::PVoiceAckParams>();
  // Any flag other than kAckOn turns acknowledgements off. The new setting is in force before the
  // reply is sent, and the reply repeats the flag just as it came.
  m_owner->getAudioChat()->setVoiceAckParams(params.rttThreshold, params.flag == ps::PVoiceAckParams::kAckOn);
  ps::PVoiceAckParamsRes reply;
  reply.uid = m_owner->getProtoUInfo()->getUid();
  reply.flag = params.flag;
  m_owner->getLinkManager()->send(ps::PVoiceAckParamsRes::kUri, reply);
}

void AudioProtoHandler::onQualityVoiceAck(IProtoPacket& packet) {
  m_owner->getDataQueue()->setAcked(packet.as<ps::PChatQualityVoiceAck>().seq);
}

void AudioProtoHandler::onResendVoice(IProtoPacket& packet) {
  m_owner->getAudioChat()->onResendVoice(packet.as<ps::PReSendVoice>());
}

void AudioProtoHandler::onChatText(IProtoPacket& packet) {
  if (m_owner->isTextMode() || packet.getResCode() != kResSuccess) return;
  const auto text = packet.as<ps::PChatText>();
  // Text from an ignored user is kept from the host but still counted below.
  if (!m_owner->getDataCenter()->isIgnoreText(text.uid)) {
    ps::TextChat chat;
    // The text is a packed record inside the record. If it does not unpack, the error leaves this
    // method, so the host is not told and the text is not counted.
    tav::Unpack(text.text) >> chat;
    ps::ETChatTextEvent event;
    event.uid = text.uid;
    event.pid = text.pid;
    // Points at a local, so the text can be used only while notifyHost runs.
    event.text = &chat;
    m_owner->notifyHost(event);
  }
  m_owner->getAudioHandler()->incRecvTextCount();
}

// Hands the body to the host as it came. Since no uid is read here, the ignore list is not
// consulted, unlike in onChatText.
void AudioProtoHandler::onChatText2(IProtoPacket& packet) {
  if (m_owner->isTextMode() || packet.getResCode() != kResSuccess) return;
  ps::SessRequestChatText request;
  request.body = packet.getBody();
  m_owner->getHost()->request(request);
  m_owner->getAudioHandler()->incRecvTextCount();
}

// Text mode does not stop broadcast texts as it stops the two kinds of chat text, and they have a
// counter of their own.
void AudioProtoHandler::onBroadcastText(IProtoPacket& packet) {
  if (packet.getResCode() != kResSuccess) return;
  ps::SessRequestBroadcastText request;
  request.body = packet.getBody();
  m_owner->getHost()->request(request);
  m_owner->getAudioHandler()->incRecvBroardcastTextCount();
}

void AudioProtoHandler::onP2pPing2(IProtoPacket& packet) { m_owner->getRttJitterStat()->onP2pPing2(packet); }

void AudioProtoHandler::onP2pPingV3(IProtoPacket& packet) {
  m_owner->getRttJitterStat()->onP2pPingV3(packet);
  const auto ping = packet.as<ps::PP2pPing3>();
  ASDK_LOG("[audio] onP2pPingV3 uid", ping.uid);
  // The own ping coming back says nothing about a peer, so it feeds the statistics above but makes
  // no news.
  if (ping.uid != m_owner->getProtoUInfo()->getUid()) m_owner->postMediaLinkNews(ps::MediaLinkNews::kPeerPingV3);
}

void AudioProtoHandler::onMultiResendParams(IProtoPacket& packet) {
  const auto params = packet.as<ps::PMultiResendParams>();
  ASDK_LOG("Receive multiResendparam, enable:", params.enable, ", upLinkDoubleCopy:", params.upLinkDoubleCopy,
           ", jitterBufferLen:", params.jitterBufferLen, ", minResendInterval:", params.minResendInterval,
           ", minNoDataInterval:", params.minNoDataInterval);
  // The pointer is to a local and is good only for the length of this call.
  m_owner->getDataQueue()->setResendParams(&params);
  m_owner->getAudioHandler()->onMultiResendParams(params);
}

void AudioProtoHandler::onCanSpeak(IProtoPacket& packet) {
  m_owner->getDataQueue()->setCanSpeak(packet.as<ps::PCanSpeak>().canSpeak ? 1 : 0);
}

void AudioProtoHandler::onNotifySession(IProtoPacket& packet) {
  ASDK_LOG("AudioProtoHandler::onNotifySession, packet->getRes() = ", packet.getResCode());
  // The code is logged before this check, so a failed notice leaves a trace even though the host
  // never sees it.
  if (packet.getResCode() != kResSuccess) return;
  const auto notice = packet.as<ps::PNotifySession>();
  ps::ETSessionNoticeEvent event;
  event.value = notice.value;
  event.message = ProtoA2U::net2app(notice.message);
  m_owner->notifyHost(event);
  ASDK_LOG("AudioProtoHandler::onNotifySession, et.msg =", event.message);
}

void AudioProtoHandler::onMediaParam(IProtoPacket& packet) {
  const auto record = packet.as<ps::PMediaParam>();
  // The properties are stored before the host is told and before they are routed, so that code
  // reacting to either step can already find the new values in the data center.
  m_owner->getDataCenter()->setProperties(record);
  ps::ETMediaParamEvent event;
  event.params = record.params;
  m_owner->notifyHost(event);
  routeMediaParams(record.params);
}

// Applies each parameter that is present and leaves the settings of absent ones alone. The lookup
// gives a pointer so that an absent key differs from a value of 0, which is applied like any
// other. The jitter buffer's settings go through static calls and are filed under the sid, not
// under this object.
void AudioProtoHandler::routeMediaParams(const std::map<uint16_t, uint32_t>& params) {
  const auto find = [&](Key name) -> const uint32_t* {
    const auto found = params.find(key(name));
    return found != params.end() ? &found->second : nullptr;
  };
  AudioHandler& handler = *m_owner->getAudioHandler();
  const uint32_t sid = m_owner->getProtoUInfo()->getSid();
  if (const uint32_t* fec = find(Key::kFecParam); fec != nullptr && m_owner->getDataQueue() != nullptr) {
    // Only the low byte is used: 0x0103 sets 3.
    m_owner->getDataQueue()->setFecParam(static_cast<uint8_t>(*fec));
  }
  if (const uint32_t* offset = find(Key::kLbrOffset)) handler.setLbrOffset(*offset);
  if (const uint32_t* level = find(Key::kLbrLevel)) handler.setLbrLevel(*level);
  // The key's presence is the signal and its value is not read, so even 0 starts the selection.
  if (find(Key::kBigChannel) != nullptr) m_owner->startBigChannelSelection();
  if (const uint32_t* flags = find(Key::kJitterSwitchFlags)) CAudioJitterBuffer::setSwitchFlags4Sid(sid, *flags);
  if (const uint32_t* upload = find(Key::kStatUploadLevel)) handler.getStatManager()->setStatUploadConfig(*upload);
  if (const uint32_t* style = find(Key::kMediaTransStyle)) m_owner->getLinkManager()->setMediaTransStyle(*style);
  if (const uint32_t* trace = find(Key::kUserTrace)) handler.getStatManager()->setUserTraceConfig(*trace);
  if (const uint32_t* lowLost = find(Key::kLowLostParams)) {
    const bool oddUid = (m_owner->getProtoUInfo()->getUid() & 1U) != 0;
    // With the bit set, 0x4003 is applied for uid 8 and skipped for uid 7; without it, 0x0003 is
    // applied for both. The value is passed on whole, bit included.
    if ((*lowLost & kEvenUidsOnly) == 0 || !oddUid) CAudioJitterBuffer::setLowLostParams4Sid(sid, *lowLost);
  }
  if (const uint32_t* prefetch = find(Key::kPrefetchCount)) CAudioJitterBuffer::savePrefetchCount4Sid(sid, *prefetch);
  if (const uint32_t* interval = find(Key::kSendPktIntervalNum))
    m_owner->getDataQueue()->setSendPktIntervalNum(*interval);

  const uint32_t* frames = find(Key::kAssembleFrameNum);
  // Everything below belongs to voice assembling and is skipped without a frame count. A parameter
  // that does not depend on that count must be routed above this line.
  if (frames == nullptr) return;
  const uint32_t* qualityFrames = find(Key::kAssembleQualityFrameNum);
  const uint32_t* mode = find(Key::kFrameTransMode);
  // Frame count, quality frame count and mode are set together or not at all. When both of the
  // latter are missing, only the quality frame count is named in the log.
  if (qualityFrames == nullptr) {
    ASDK_LOG("Insufficient parameter for VoiceAssemblingParams, no SIT_ASSEMBLEQUALITYFRAMENUM");
  } else if (mode == nullptr) {
    ASDK_LOG("Insufficient parameter for VoiceAssemblingParams, no SIT_FRAMETRANSMODE found");
  } else {
    ASDK_LOG("VoiceAssemblingParams from MediaParam");
    handler.setVoiceAssemblingParams(static_cast<uint8_t>(*frames), static_cast<uint8_t>(*qualityFrames), *mode);
  }
  // Needs the frame count but not the other two. With just the count and the threshold present,
  // the threshold is set while the assembling parameters stay as they were.
  if (const uint32_t* threshold = find(Key::kCriticalFrameThreshold)) {
    handler.setCriticalFrameThreshold(static_cast<uint8_t>(*threshold));
  } else {
    ASDK_LOG("Insufficient parameter for VoiceAssemblingParams, no SIT_CRITICALFRAMETHRESHOLD ");
  }
}
