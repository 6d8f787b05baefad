/*
 * Moves voice between the channel's send queue, its links and the audio engine, all reached
 * through the owner. Own packets enter the queue under the own pid and uid, and a resend request
 * later finds them in that queue's history by sequence number and sends them again. Incoming
 * broadcasts must pass the result, role and ignore checks before the host or the engine learns of
 * them. The acknowledgement parameters are stored here on one thread and weighed against the
 * latest round-trip time on another.
 */
#include "session/AudioChat.h"

#include "audio/AudioHandler.h"
#include "audio/send/AudioDataQueue.h"
#include "audio/send/VoiceQueueEntry.h"
#include "audiosdk/ETSessEvent.h"
#include "audiosdk/IAudioEngine.h"
#include "foundation/AudioLogCtrl.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkQuery.h"
#include "platform/os/Clock.h"
#include "platform/tamrin/AudioPacketPool.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "protocol/Voice.h"
#include "session/Voxtra.h"
#include "session/VoxtraDataCenter.h"

namespace ps = protocol::session;

namespace {

// Stopping with this sub-channel ends the own voice everywhere.
constexpr uint32_t kEverySubChannel = 0xFFFFFFFF;
constexpr uint32_t kPackedVoiceUri = PPackChatQualityVoiceEx::kUri;

uint32_t nowSeconds() { return static_cast<uint32_t>(os::nowSeconds()); }

}  // namespace

AudioChat::AudioChat(Voxtra* owner) : m_owner(owner) {}

AudioChat::~AudioChat() = default;

int AudioChat::stopVoice(bool stopped) {
  // The sender is flushed before the queue ends the voice, so keep this order.
  m_owner->getAudioHandler()->flushSender();
  const ProtoUInfo& own = *m_owner->getProtoUInfo();
  return static_cast<int>(m_owner->getDataQueue()->stopVoice(stopped ? kEverySubChannel : own.getPid(), own.getUid()));
}

int AudioChat::sendVoiceChat(const std::string& data, uint16_t codecType, uint32_t value) {
  if (!m_owner->canSendVoice()) return 0;
  // The payload travels behind a 16-bit length.
  if (data.size() > UINT16_MAX) {
    // 65535 bytes still fit; 65536 end here.
    ASDK_LOG("AudioChat::sendVoiceChat, refused: too long, size:", data.size());
    return 0;
  }
  ps::VoiceChat voice;
  voice.codecType = codecType;
  // Borrowed, so voice must not outlive data; it is packed into a string of its own before this
  // method returns.
  voice.data = ps::VoiceBytes::borrow(data);
  // The voice path only counts a whole packet from the engine, and answers 0 for it.
  m_owner->getAudioHandler()->onPacketArrive(voice.pack_to_string(), value);
  return 0;
}

// The sending event is posted before the packet is queued. The pid is read anew for each packet,
// so one pushed after a change of sub-channel goes out under the new pid.
void AudioChat::pushVoice(const ps::VoiceChat& voice, uint32_t seq) {
  const ProtoUInfo& own = *m_owner->getProtoUInfo();
  AudioDataQueue& queue = *m_owner->getDataQueue();
  queue.postSendingVoiceEvent();
  queue.pushChatVoice(own.getPid(), voice, seq, own.getUid());
}

void AudioChat::pushQualityVoice(const ps::VoiceChatEx& voice, uint32_t seq) {
  const ProtoUInfo& own = *m_owner->getProtoUInfo();
  AudioDataQueue& queue = *m_owner->getDataQueue();
  queue.postSendingVoiceEvent();
  queue.pushQualityVoice(own.getPid(), voice, seq, own.getUid());
}

bool AudioChat::isIgnoreVoice(uint32_t uid) { return m_owner->getDataCenter()->isIgnoreVoice(uid); }

// Runs on the receiving thread, as the dispatcher handles this packet at once. The engine and the
// handler may be absent, and the event is posted all the same. It is made on the heap because its
// ownership passes to the owner.
void AudioChat::onUserStopVoice(const ps::PStopVoice& stop) {
  if (auto* engine = m_owner->getAudioEngine()) engine->onUserStopped(stop.uid);
  if (AudioHandler* handler = m_owner->getAudioHandler()) handler->onUserVoiceStop(stop.uid);
  auto event = std::make_unique<ps::ETVoiceStoppedEvent>();
  event->uid = stop.uid;
  m_owner->postSessEvent(std::move(event));
}

void AudioChat::onResendVoice(const ps::PReSendVoice& request) {
  VoiceQueueEntry entry;
  uint32_t uri = 0;
  // A sequence number that the history does not hold ends the request silently: nothing is sent
  // and the host hears nothing.
  if (!m_owner->getDataQueue()->findHistoryPacket(request.seq, entry, uri) || !entry.record) return;
  ps::PChatVoice& record = *entry.record;
  // A resent copy carries the odd number after the one it was first sent with.
  ++record.seq;
  // UDP does not guarantee delivery, so with such a link connected the same voice goes out twice.
  const bool twice = m_owner->getLinkQuery()->hasUdpConnected();
  AudioLinkManager& links = *m_owner->getLinkManager();
  if (uri == kPackedVoiceUri) {
    // The flag is set only if the record really is of the packed type, and before the packet is
    // made from it. A record of another type is still sent, without the flag.
    if (auto* packed = dynamic_cast<PPackChatQualityVoiceEx*>(&record))
      packed->flags |= PPackChatQualityVoiceEx::kFlagResent;
    AudioPacketPool& pool = *m_owner->getAudioPacketPool();
    const PacketPtr packet = makePacket(pool, kPackedVoiceUri, record);
    links.sendPacket(packet.get());
    if (twice) links.sendPacket(packet.get());
  } else {
    links.send(uri, record);
    if (twice) links.send(uri, record);
  }
  // One event per request, even when two copies went out.
  ps::ETVoiceResentEvent resent;
  resent.uid = record.uid;
  m_owner->notifyHost(resent);
}

void AudioChat::onBroadcastVoice(const ps::PBroadcastVoice2& broadcast, int resultCode) {
  if (resultCode != kResSuccess || !isRoleAccepted(static_cast<uint8_t>(broadcast.roleFlags)) ||
      isIgnoreVoice(broadcast.uid)) {
    return;
  }
  // The throttle holds back only the notice to the host; the voice itself goes on to the engine
  // whatever it answers.
  if (m_throttle.admit(broadcast.uid, nowSeconds())) {
    ps::ETBroadcastHeardEvent heard;
    heard.uid = broadcast.uid;
    m_owner->notifyHost(heard);
  }
  auto* engine = m_owner->getAudioEngine();
  if (engine == nullptr) return;
  // The payload is a VoiceChat of its own: codec and data come from it, while uid, pid, seq and
  // time come from the broadcast around it.
  const ps::VoiceChat voice(broadcast.payload.view());
  engine->addVoicePacket(broadcast.uid, broadcast.pid, broadcast.seq, voice.data.view(), voice.codecType,
                         broadcast.time);
}

void AudioChat::setVoiceAckParams(uint32_t threshold, bool enabled) {
  m_ackThreshold = threshold;
  m_ackEnabled = enabled;
}

bool AudioChat::isVoiceAckActive() {
  if (!m_ackEnabled) return false;
  // A round-trip time of 0 counts as not known and leaves acknowledgements off. With a threshold
  // of 200, an rtt of 200 is active, 201 is not and 0 is not.
  const uint32_t rtt = m_owner->getLinkQuery()->getLastRtt();
  return rtt != 0 && rtt <= m_ackThreshold;
}

bool AudioChat::isRoleAccepted(uint8_t mask) {
  return isBroadcastRoleAccepted(static_cast<int32_t>(m_owner->getDataCenter()->getRole()), mask);
}
