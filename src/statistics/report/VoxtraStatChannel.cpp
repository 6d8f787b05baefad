/*
 * Answers the reports' questions by forwarding each to the session object, the audio handler or
 * the statistics manager. The parts that the session object hands out are fetched anew on each
 * call and checked for null, since they may be absent; each such method then has a neutral answer,
 * such as 0, false or no link. Nothing is cached here, so two calls in a row may see different
 * states.
 */
#include "statistics/report/VoxtraStatChannel.h"

#include "audio/AudioHandler.h"
#include "audiosdk/IAudioSessionHost.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkQuery.h"
#include "platform/tamrin/IProtoPacket.h"
#include "protocol/ProxyList.h"
#include "session/Voxtra.h"
#include "session/VoxtraDataCenter.h"

// The session object, handler and manager themselves are used without a null check, here and
// below, so the constructor must be given all three.
const StatBaseInfo& VoxtraStatChannel::baseInfo() { return m_manager->getBaseInfo(); }

uint32_t VoxtraStatChannel::ownUid() { return m_manager->getOwnUid(); }

void VoxtraStatChannel::sendToHost(uint32_t uri, const tav::Marshallable& record) {
  m_handler->sendToHost(uri, record);
}

void VoxtraStatChannel::sendOverLinks(uint32_t uri, const tav::Marshallable& record) {
  // Without a link manager the record is dropped, and the caller is not told.
  if (AudioLinkManager* links = m_owner->getLinkManager()) links->send(uri, record);
}

bool VoxtraStatChannel::hasAudioEngine() { return m_owner->getAudioEngine() != nullptr; }

int32_t VoxtraStatChannel::lastRecvCodecType() { return m_handler->getLastRecvCodecType(); }

uint32_t VoxtraStatChannel::voiceKind() { return m_handler->getVoiceKind(); }

bool VoxtraStatChannel::hasOtherSpeaker() { return m_handler->hasOtherSpeaker(); }

bool VoxtraStatChannel::isIgnoreVoice(uint32_t uid) {
  VoxtraDataCenter* data = m_owner->getDataCenter();
  // With no data center nobody counts as ignored, so announcements are weighed as usual.
  return data != nullptr && data->isIgnoreVoice(uid);
}

uint32_t VoxtraStatChannel::recvVoicePkts() {
  const MediaProtoTracking* tracking = m_manager->getMediaProtoTracking();
  // Without tracking the total stays 0, which the quality report reads as a count that stands
  // still: its announcements then add up towards the notice to the proxies.
  return tracking != nullptr ? tracking->recvStat.recvVoicePkts.load() : 0;
}

uint32_t VoxtraStatChannel::uploadLevel() { return m_manager->getStatUploadConfig(); }

bool VoxtraStatChannel::hasFrameTransMode() {
  VoxtraDataCenter* data = m_owner->getDataCenter();
  return data != nullptr && data->hasFrameTransMode();
}

uint32_t VoxtraStatChannel::mediaTransType() {
  VoxtraDataCenter* data = m_owner->getDataCenter();
  // The fallback 0 is the interface's value for free, so a missing data center forces neither
  // single nor double.
  return data != nullptr ? data->getMediaTransType() : 0;
}

// The counts come from a static function of the jitter buffer class, not from an object that
// belongs to this channel.
JitterDiscardCounts VoxtraStatChannel::popDiscardCounts() { return CAudioJitterBuffer::popDiscardStatic(); }

void VoxtraStatChannel::notifyReceiveNoAudio(uint32_t flag, uint32_t value) {
  m_handler->notifyReceiveNoAudio(flag, value);
}

void VoxtraStatChannel::notifyVoiceQuality(uint32_t kind, uint32_t loss, uint32_t total) {
  m_handler->notifyVoiceQuality(kind, loss, total);
}

bool VoxtraStatChannel::hasUdpConnected() {
  AudioLinkQuery* query = m_owner->getLinkQuery();
  // Without a link query this and the next two methods all answer false. A caller therefore must
  // not take "not single" to mean double.
  return query != nullptr && query->hasUdpConnected();
}

bool VoxtraStatChannel::isSingleMedia() {
  AudioLinkQuery* query = m_owner->getLinkQuery();
  return query != nullptr && query->isSingleMedia();
}

bool VoxtraStatChannel::isDoubleMedia() {
  AudioLinkQuery* query = m_owner->getLinkQuery();
  return query != nullptr && query->isDoubleMedia();
}

uint32_t VoxtraStatChannel::compIdByConnId(uint32_t connId) {
  AudioLinkManager* links = m_owner->getLinkManager();
  // A missing link manager gives the same kind of answer as a missing link, so callers need to
  // test for one value only.
  return links != nullptr ? links->getCompIdByConnId(connId) : kNoLinkId;
}

uint32_t VoxtraStatChannel::roleLinkId(uint32_t role) {
  AudioLinkManager* links = m_owner->getLinkManager();
  return links != nullptr ? links->getRoleCompId(role) : kNoLinkId;
}

void VoxtraStatChannel::askVoiceSwitch() {
  AudioLinkManager* links = m_owner->getLinkManager();
  IProtoPacketPool* pool = m_owner->getHostPacketPool();
  // Both are needed, the pool to make the request and the manager to take it; if either is absent
  // the switch is simply not asked.
  if (links == nullptr || pool == nullptr) return;
  const PacketPtr request{pool->newPacket(protocol::session::KLossRateCheckURI, FakeEmptyMessage{}), {pool}};
  // The pool may yield no packet, hence the test. The manager gets a bare pointer through get(),
  // so PacketPtr keeps ownership, and the packet must not be used through that pointer once this
  // function returns.
  if (request) links->handleRequest(request.get());
}

void VoxtraStatChannel::getMediaLinkStat(protocol::session::PAudioMediaLinkStat& stat) {
  m_manager->getMediaLinkStat(stat);
}

MediaLinkPingStat VoxtraStatChannel::pingStat() {
  AudioLinkManager* links = m_owner->getLinkManager();
  const MediaLinkPingStat* pings = links != nullptr ? links->getPingStat() : nullptr;
  // Returns a copy, which the quality report keeps as the baseline for its next differences;
  // without a manager or statistics all counts are 0.
  return pings != nullptr ? *pings : MediaLinkPingStat{};
}

uint32_t VoxtraStatChannel::proxyCount() {
  AudioLinkManager* links = m_owner->getLinkManager();
  // Here and in the next two methods 0 can mean either none or no link manager.
  return links != nullptr ? links->getProxyCount() : 0;
}

uint32_t VoxtraStatChannel::pendingRequests() {
  AudioLinkManager* links = m_owner->getLinkManager();
  return links != nullptr ? links->getPendingCount() : 0;
}

uint32_t VoxtraStatChannel::listsReceived() {
  AudioLinkManager* links = m_owner->getLinkManager();
  return links != nullptr ? links->getListsReceived() : 0;
}
