/*
 * Hands each need of the send queue to the part of the session that serves it, looked up through
 * the owner anew on each call. Where that lookup is checked for null, a missing part turns a send,
 * signal or request into nothing, and a query into false, 0 or an empty identity. The caller gets
 * no error in either case.
 */
#include "audio/send/SessionSendChannel.h"

#include "audio/AudioHandler.h"
#include "audiosdk/IAudioSessionHost.h"
#include "foundation/AudioEventSignalTable.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkQuery.h"
#include "platform/tamrin/AudioPacketPool.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "protocol/Voice.h"
#include "session/AudioChat.h"
#include "session/Voxtra.h"
#include "statistics/AudioRttJitterStat.h"

IProtoTaskThread& SessionSendChannel::taskThread() { return m_owner->getTaskThread(); }

void SessionSendChannel::send(uint32_t uri, const tav::Marshallable& record) {
  if (AudioLinkManager* links = m_owner->getLinkManager()) links->send(uri, record);
}

void SessionSendChannel::sendPacked(const PPackChatQualityVoiceEx& record) {
  AudioPacketPool* pool = m_owner->getAudioPacketPool();
  AudioLinkManager* links = m_owner->getLinkManager();
  // Both are checked before the packet is made, so nothing is built that could not be sent.
  if (pool == nullptr || links == nullptr) return;
  const PacketPtr packet = makePacket(*pool, PPackChatQualityVoiceEx::kUri, record);
  // The link manager gets only the raw pointer; this function's own hold on the packet ends when
  // it returns.
  links->sendPacket(packet.get());
}

// The table calls its subscribers before this returns, on the calling thread, so a handler must
// not keep the pointer to the message that it is given.
void SessionSendChannel::emit(const AudioEventMessage_SendPacket& message) {
  if (AudioEventSignalTable* signals = m_owner->getEventSignals()) signals->emit(message);
}

void SessionSendChannel::emit(const AudioEventMessage_FECSent& message) {
  if (AudioEventSignalTable* signals = m_owner->getEventSignals()) signals->emit(message);
}

void SessionSendChannel::request(const protocol::session::SessRequest& request) {
  if (protocol::audiosdk::IAudioSessionHost* host = m_owner->getHost()) host->request(request);
}

void SessionSendChannel::notifyHost(const protocol::session::ETSessEvent& event) { m_owner->notifyHost(event); }

void SessionSendChannel::sendP2pPing() {
  if (AudioRttJitterStat* rtt = m_owner->getRttJitterStat()) rtt->sendP2pPing();
}

bool SessionSendChannel::isVoiceAckActive() {
  AudioChat* chat = m_owner->getAudioChat();
  return chat != nullptr && chat->isVoiceAckActive();
}

bool SessionSendChannel::hasUdpConnected() {
  AudioLinkQuery* query = m_owner->getLinkQuery();
  return query != nullptr && query->hasUdpConnected();
}

uint32_t SessionSendChannel::voiceKind() {
  AudioHandler* handler = m_owner->getAudioHandler();
  // A caller cannot tell a 0 for a missing handler from a handler that reports 0.
  return handler != nullptr ? handler->getVoiceKind() : 0;
}

uint32_t SessionSendChannel::masterIp() {
  AudioLinkManager* links = m_owner->getLinkManager();
  return links != nullptr ? links->getMasterIp() : 0;
}

ISendQueueChannel::Identity SessionSendChannel::identity() {
  const ProtoUInfo* user = m_owner->getProtoUInfo();
  if (user == nullptr) return {};
  return {.uid = user->getUid(), .sid = user->getSid(), .pid = user->getPid()};
}
