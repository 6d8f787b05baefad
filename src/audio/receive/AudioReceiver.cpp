/*
 * Connects the receive path and the resend policies to the owner, the handler, the links and the
 * statistics. Calls from outside go to m_path almost unchanged; what the path and the policies
 * need comes back through the two interfaces implemented here. init supplies the counters, the
 * frame relation and the trace switch, and until then the callbacks that use the first two skip
 * them. Video voice changes threads on its way: forwardToVideo fills a list that flushVideoForward
 * empties on the task thread.
 */
#include "audio/receive/AudioReceiver.h"

#include "audio/AudioHandler.h"
#include "audiosdk/ETSessEvent.h"
#include "audiosdk/IAudioSessionHost.h"
#include "audiosdk/SessRequest.h"
#include "foundation/LogRecord.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkQuery.h"
#include "platform/qvutility/ufile.h"
#include "platform/tamrin/IProtoPacket.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "protocol/Resend.h"
#include "protocol/StatisticsTracking.h"
#include "session/AudioChat.h"
#include "session/Voxtra.h"
#include "statistics/AudioStatManager.h"
#include "statistics/AudioStatPacketFrameRelation.h"

namespace {

// Beside the module, this file turns on the per-packet receive trace.
constexpr const char* kTraceMarkerFile = "kalp_dir_739164.tqmw";

}  // namespace

// m_path receives this object in both roles before the proxy cache and the video list are
// constructed, so its constructor must not call back.
AudioReceiver::AudioReceiver(Voxtra* owner, AudioHandler* handler)
    : m_owner(owner), m_handler(handler), m_path(*this, *this) {}

AudioReceiver::~AudioReceiver() {
  LOG_RECORD("AudioReceiver::~AudioReceiver") << "AudioReceiver::~AudioReceiver, enter";
  // The order matters: the engine is detached and the path closed while m_relation still exists,
  // because onReceivePacket reads it.
  m_path.setAudioEngine(nullptr);
  close();
  m_relation.reset();
  LOG_RECORD("AudioReceiver::~AudioReceiver") << "AudioReceiver::~AudioReceiver, exit";
}

void AudioReceiver::init() {
  m_relation = std::make_unique<AudioStatPacketFrameRelation>(m_owner);
  if (auto* stats = m_handler->getStatManager(); stats != nullptr) {
    if (auto* tracking = stats->getMediaProtoTracking(); tracking != nullptr) {
      // Points into the statistics manager's tracking object and is not owned. Without a manager
      // or tracking it stays null and countAskedResend counts nothing.
      m_counters = &tracking->recvStat;
      m_path.setCounters(m_counters);
    }
  }
  // Looked up once, here; a marker file added later has no effect until init runs again.
  m_path.setTrace(QvUtility::ufile::FileExist(QvUtility::ufile::GetModulePathDir() / kTraceMarkerFile));
}

void AudioReceiver::close() {
  LOG_RECORD("AudioReceiver::close") << "Closing AudioReceiver";
  m_path.close();
}

void AudioReceiver::setAudioEngine(protocol::audiosdk::IAudioEngine* engine) { m_path.setAudioEngine(engine); }

void AudioReceiver::onData(IProtoPacket* packet) {
  if (packet == nullptr) return;
  m_path.onData(packet->getUri(), packet->getBody(), packet->getConnId());
}

void AudioReceiver::onVoiceFromVideo(const protocol::session::HostRequestVoiceFromVideo& request) {
  m_path.onVoiceFromVideo(request);
}

void AudioReceiver::onVoiceStop(uint32_t uid) { m_path.onVoiceStop(uid); }

void AudioReceiver::reset() { m_path.reset(); }

void AudioReceiver::onMultiResendParams(const protocol::session::PMultiResendParams& params) {
  m_path.onMultiResendParams(params);
}

bool AudioReceiver::isMultiResend() const { return m_path.isMultiResend(); }

int32_t AudioReceiver::getLastCodecType() const { return m_path.getLastCodecType(); }

// The resend policies' way out.

void AudioReceiver::resendVoice(uint32_t uid, uint32_t seq) { m_handler->sendReSendVoice(uid, seq); }

void AudioReceiver::resendQualityVoice(uint32_t uid, uint32_t seq) { m_handler->sendReSendVoice2(uid, seq); }

void AudioReceiver::sendNak(const protocol::session::PVoiceNak& nak) {
  // Without a link manager the NAK is dropped silently. In the batched mode, what is still pending
  // is asked for again in the next round.
  if (auto* links = m_owner->getLinkManager(); links != nullptr) links->send(protocol::session::PVoiceNak::kUri, nak);
}

void AudioReceiver::notifyResendAsked(uint32_t uid) {
  auto event = std::make_unique<protocol::session::ETResendAskedEvent>();
  event->uid = uid;
  m_owner->postSessEvent(std::move(event));
}

uint32_t AudioReceiver::ownUid() {
  const ProtoUInfo* user = m_owner->getProtoUInfo();
  // 0 stands for not known yet: AudioMultiResend::stamp keeps asking until it gets another value.
  return user != nullptr ? user->getUid() : 0;
}

void AudioReceiver::onResendRequested(const AudioEventMessage_RequestResend& request) {
  countAskedResend(request.count);
  queueEmit(request);
}

void AudioReceiver::onResendRequested(const AudioEventMessage_RequestResend_O& request) {
  countAskedResend(request.count);
  queueEmit(request);
}

void AudioReceiver::countAskedResend(uint32_t count) {
  // Adds packets, not requests: one request for 5 packets adds 5.
  if (m_counters != nullptr) m_counters->askResendPkts += count;
}

template <class M>
void AudioReceiver::queueEmit(M message) {
  // Taken by value and moved on, so a caller that moves its message in saves the copy. Without a
  // statistics manager the message is dropped.
  if (auto* stats = m_handler->getStatManager(); stats != nullptr) stats->queueEmit(std::move(message));
}

// The receive path's way out.

bool AudioReceiver::isIgnoreVoice(uint32_t uid) {
  auto* chat = m_owner->getAudioChat();
  // With no chat object, nobody is ignored.
  return chat != nullptr && chat->isIgnoreVoice(uid);
}

bool AudioReceiver::isVideoPublisher(uint32_t uid) { return m_owner->isVideoPublisher(uid); }

uint32_t AudioReceiver::ownPid() {
  const ProtoUInfo* user = m_owner->getProtoUInfo();
  return user != nullptr ? user->getPid() : 0;
}

ReceiveProxy AudioReceiver::proxyOf(uint32_t connId) {
  auto* query = m_owner->getLinkQuery();
  auto* links = m_owner->getLinkManager();
  // This empty answer is not cached, so the next packet tries again.
  if (query == nullptr || links == nullptr) return {};
  // Packets come by the same connection one after the other, and the answer changes only with the links: it is
  // looked up again when either does.
  const uint32_t generation = links->getLinkGeneration();
  // An entry for connection 7 at generation 3 misses once the generation is 4. `valid` keeps the
  // initial entry, all zeros, from matching connection 0 at generation 0.
  if (m_proxyCache.valid && m_proxyCache.connId == connId && m_proxyCache.generation == generation) {
    return m_proxyCache.proxy;
  }
  const auto proxy = query->getProxyByUdpConnId(connId);
  m_proxyCache = {.valid = true, .connId = connId, .generation = generation, .proxy = {proxy.ip, proxy.tcpMaster}};
  return m_proxyCache.proxy;
}

void AudioReceiver::onReceivePacket(uint32_t uid, uint32_t seq, std::span<const uint32_t> normalFrames,
                                    std::span<const uint32_t> flaggedFrames) {
  if (m_relation) m_relation->on_receive_packet(uid, seq, normalFrames, flaggedFrames);
}

void AudioReceiver::forwardToVideo(std::unique_ptr<protocol::session::SessRequestVideoVoice> item) {
  {
    const std::lock_guard guard(m_videoLock);
    m_videoForward.push_back(std::move(item));
  }
  // Posted after the lock is released, since the task takes the same lock. Every item posts a
  // task; the first to run hands over all that waits, and the later ones may find the list empty.
  postCall(m_owner->getTaskThread(), this, &AudioReceiver::flushVideoForward);
}

void AudioReceiver::flushVideoForward() {
  // The host is called under the lock, so that the items reach it in their order whatever task runs them.
  const std::lock_guard guard(m_videoLock);
  auto* host = m_owner->getHost();
  for (auto& item : m_videoForward) {
    item->code = protocol::session::SessRequestVideoVoice::kCode;
    // With no host the items are still cleared below, so they are dropped rather than kept for a
    // later one.
    if (host != nullptr) host->request(*item);
  }
  m_videoForward.clear();
}

void AudioReceiver::queue(AudioEventMessage_ReceivePacket message) { queueEmit(std::move(message)); }
void AudioReceiver::queue(const AudioEventMessage_ReceivePacket_O& message) { queueEmit(message); }
void AudioReceiver::queue(const AudioEventMessage_FECReceive& message) { queueEmit(message); }
void AudioReceiver::queue(const AudioEventMessage_OnVoiceStop& message) { queueEmit(message); }
