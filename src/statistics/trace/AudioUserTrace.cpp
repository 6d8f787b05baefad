/*
 * Stands between the user-trace core and the channel around it. Signals arrive at the subscribed
 * handlers, which unpack each message and pass its values to the core. The UserTraceChannel
 * overrides work the other way: through them the core gets fresh counters and link state, sends
 * its text and emits the minute's counts. Links, handler, host and signal table are looked up
 * again at each call instead of being stored, and one that is absent is skipped.
 */
#include "statistics/trace/AudioUserTrace.h"

#include "audio/AudioHandler.h"
#include "audiosdk/IAudioSessionHost.h"
#include "foundation/SignalMsg.h"
#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkQuery.h"
#include "medialink/AudioLinkRoleFlags.h"
#include "platform/qvutility/AppDataPath.h"
#include "platform/tamrin/IProxy.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "protocol/Session.h"
#include "protocol/StatisticsUserTrace.h"
#include "session/Voxtra.h"
#include "session/VoxtraDataCenter.h"
#include "statistics/AudioStatManager.h"
#include "statistics/trace/AudioStatTracePacketOrFrameNum.h"

// The core is handed this object as its channel during construction; both pointers are declared
// before it and so are already set. The owner is used without a null check throughout, so it must
// not be null.
AudioUserTrace::AudioUserTrace(Voxtra* owner, AudioStatManager* manager)
    : m_pVoxtra(owner), m_pStatMgr(manager), m_core(*this) {}

AudioUserTrace::~AudioUserTrace() = default;

void AudioUserTrace::subscribe(AudioEventSignalTable& signals) {
  signals.connect(this, &AudioUserTrace::onTimeOut);
  // These five share one handler because it takes just the jitter time from them; losses and
  // discards are thus sampled as well as plays.
  signals.connectTo<AudioEventMessage_PlayFrame, AudioEventMessage_LossFrame, AudioEventMessage_PlayPacket,
                    AudioEventMessage_LossPacket, AudioEventMessage_DiscardFrame>(this, &AudioUserTrace::onPlayOrLoss);
  signals.connect(this, &AudioUserTrace::onMPConnected);
  signals.connect(this, &AudioUserTrace::onSignalMsg);
  signals.connect(this, &AudioUserTrace::onUdpDownLink);
  signals.connect(this, &AudioUserTrace::onFuncCallCounters);
}

void AudioUserTrace::init() {
  const ProtoUInfo* user = m_pVoxtra->getProtoUInfo();
  // Without user info the core starts with sid 0.
  m_core.init(user != nullptr ? user->getSid() : 0);
}

void AudioUserTrace::flush() { m_core.flush(); }

// Timeouts come several times a minute; the core moves on only at one that ends a minute.
void AudioUserTrace::onTimeOut(const AudioEventMessage_TimeOut& message) {
  if (message.endsMinutes(1)) m_core.onMinute();
}

void AudioUserTrace::onPlayOrLoss(const AudioEventMessage_PlayOrLoss& message) {
  m_core.onJitterSample(message.jitterTime);
}

void AudioUserTrace::onMPConnected(const AudioEventMessage_MPConnected& message) {
  m_core.onMasterConnected(message.peerIp);
}

void AudioUserTrace::onSignalMsg(const AudioEventMessage_SignalMsg& message) { m_core.onSignalMsg(message); }

void AudioUserTrace::onUdpDownLink(const AudioEventMessage_UdpDownLink& message) {
  m_core.onUdpDownLink(message.svrSentCount, message.clientRecvCount);
}

void AudioUserTrace::onFuncCallCounters(const AudioEventMessage_FuncCallCouters& message) {
  m_core.onCallFlowCounters(message);
}

uint32_t AudioUserTrace::ownUid() {
  const ProtoUInfo* user = m_pVoxtra->getProtoUInfo();
  return user != nullptr ? user->getUid() : 0;
}

std::filesystem::path AudioUserTrace::dataFolder() { return QvUtility::AppDataPath::GetChannelPath(); }

// Values are copied over the live block, not added to it, so a second call in the same minute
// counts nothing twice. A source that is missing leaves its fields as they were.
void AudioUserTrace::refreshTracking(MediaProtoTracking& live) {
  auto& voice = live.recvStat;
  if (const AudioStatTracePacketOrFrameNum* numbers = m_pStatMgr->getTracePacketOrFrameNum()) {
    const PacketFrameCounters counters = numbers->getCounters();
    // Whole packets and frames tied to a known packet add up to voices: 50 packets and 6 such
    // frames give 56. The frame fields below take the frame counters alone.
    voice.playedVoices = counters.playedPackets + counters.playedFramesOfKnownPacket;
    voice.lostVoices = counters.lostPackets + counters.lostFramesOfKnownPacket;
    voice.playedFrames = counters.playedFrames;
    voice.discardFrames = counters.discardedFrames;
    voice.lostFrames = counters.lostFrames;
  }
  live.sendToMPPkts = m_pVoxtra->getTotalSendVoice();
  if (AudioLinkManager* links = m_pVoxtra->getLinkManager()) {
    if (const MediaLinkPingStat* pings = links->getPingStat()) live.pingStat = *pings;
  }
  if (AudioHandler* handler = m_pVoxtra->getAudioHandler()) live.textChatStat = handler->getTextChatStat();
}

// Without a link manager the caller's block stays as it came.
void AudioUserTrace::getMediaLinkStat(protocol::session::PAudioMediaLinkStat& stat) {
  if (AudioLinkManager* links = m_pVoxtra->getLinkManager()) links->getMediaLinkStat(stat);
}

// A source that is missing leaves the defaults: zero rtt, false flags, empty proxy address.
AbnormalContext AudioUserTrace::abnormalContext() {
  AbnormalContext context;
  if (AudioLinkQuery* query = m_pVoxtra->getLinkQuery()) {
    context.rtt = query->getAvgRtt();
    context.isDoubleLink = query->isDoubleMedia();
  }
  if (VoxtraDataCenter* data = m_pVoxtra->getDataCenter()) {
    // Any non-zero value gives the short frame headers, so any says compact, as the voice path reads it.
    context.isCompactAudio =
        data->getProperty(static_cast<uint16_t>(protocol::session::MediaParamKey::kShortFrameHeader)) != 0;
  }
  if (AudioHandler* handler = m_pVoxtra->getAudioHandler()) context.isMultiResend = handler->isMultiResend();
  // Only where the host goes out: its user and password stay with it.
  if (protocol::audiosdk::IAudioSessionHost* host = m_pVoxtra->getHost()) {
    if (const protocol::IProxy* proxy = host->proxySetting()) context.proxyIpDNS = proxy->getProxyConfig().address;
  }
  return context;
}

// True means only that the text was handed to the link manager, not that it arrived; on false
// nothing was handed over.
bool AudioUserTrace::sendTrace(const protocol::session::PClientMediaTraceInfo& trace) {
  AudioLinkManager* links = m_pVoxtra->getLinkManager();
  if (links == nullptr) return false;
  // The text goes over the master's TCP link only, and the link manager drops it while the slot is empty: a comp
  // takes the slot after its login, while the server's settings arrive right after the TCP part of it.
  const AudioLinkComp* master = links->getRoleComp(static_cast<uint32_t>(AudioLinkRole::kMaster));
  if (master == nullptr || !master->isLoggedIn(Transport::kTcp)) return false;
  links->send(protocol::session::PClientMediaTraceInfo::kUri, trace);
  return true;
}

void AudioUserTrace::emitMinute(protocol::session::PRecvAudioPktProcessStat& counters) {
  AudioEventMessage_1MinRecvVoiceCounters message;
  // The message points at the caller's counters instead of copying them, so they must stay alive
  // while it is emitted.
  message.counters = &counters;
  if (AudioEventSignalTable* signals = m_pStatMgr->getEventSignals()) signals->emit(message);
}
