#include "session/AudioReqHandler.h"

#include <algorithm>

#include "audio/AudioHandler.h"
#include "audio/send/AudioDataQueue.h"
#include "audiosdk/HostRequest.h"
#include "audiosdk/IAudioEngine.h"
#include "audiosdk/IAudioSessionHost.h"
#include "foundation/AudioLogCtrl.h"
#include "medialink/AudioLinkManager.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "platform/tav/Errors.h"
#include "protocol/Text.h"
#include "session/AudioProtoHandler.h"
#include "session/Voxtra.h"
#include "session/VoxtraDataCenter.h"
#include "statistics/AudioRttJitterStat.h"

namespace ps = protocol::session;

namespace {

// The connection id of a packet that the host sends; one that it hands in as received has none.
constexpr uint32_t kSendConnId = 0;

void setProperty(ps::TextChatExProperties& properties, ps::TextChatExKey key, std::string value) {
  properties.props[static_cast<uint16_t>(key)] = std::move(value);
}

}  // namespace

AudioReqHandler::AudioReqHandler(Voxtra* owner)
    : m_owner(owner),
      m_handlers{
          {ps::HostRequestSendPacket::kType, &AudioReqHandler::onSendPacket},
          {ps::HostRequestInjectPacket::kType, &AudioReqHandler::onInjectPacket},
          {ps::HostRequestSendText::kType, &AudioReqHandler::onSendText},
          {ps::HostRequestBroadcastText::kType, &AudioReqHandler::onBroadcastText},
          {ps::HostRequestResetRtt::kType, &AudioReqHandler::onResetRtt},
          {ps::HostRequestUserQuery::kType, &AudioReqHandler::onUserQuery},
          {ps::HostRequestVideoPublishers::kType, &AudioReqHandler::onVideoPublishers},
          {ps::HostRequestVideoPublishing::kType, &AudioReqHandler::onVideoPublishing},
          {ps::HostRequestVoiceFromVideo::kType, &AudioReqHandler::onVoiceFromVideo},
          {ps::HostRequestUdpLinkTimeouts::kType, &AudioReqHandler::onUdpLinkTimeouts},
          {ps::HostRequestBroadcastReceivers::kType, &AudioReqHandler::onBroadcastReceivers},
          {ps::HostRequestNoBroadcastReceivers::kType, &AudioReqHandler::onNoBroadcastReceivers},
      } {}

AudioReqHandler::~AudioReqHandler() = default;

void AudioReqHandler::handle(const ps::HostRequest* request) {
  if (request == nullptr) {
    ASDK_LOG("AudioReqHandler::handle, req is NULL");
    return;
  }
  const auto found = m_handlers.find(request->type);
  if (found == m_handlers.end()) return;
  try {
    (this->*found->second)(*request);
  } catch (const tav::PacketError& error) {
    // Nothing that the host hands in may throw back into it.
    ASDK_LOG("AudioReqHandler::handle, request dropped, type:", request->type, "error:", error.what());
  }
}

int AudioReqHandler::getRequestTypeCount() const { return static_cast<int>(m_handlers.size()); }

void AudioReqHandler::getRequestTypes(std::span<uint32_t> out) const {
  auto slot = out.begin();
  for (auto it = m_handlers.begin(); it != m_handlers.end() && slot != out.end(); ++it, ++slot) *slot = it->first;
}

void AudioReqHandler::onSendPacket(const ps::HostRequest& request) {
  const auto& send = static_cast<const ps::HostRequestSendPacket&>(request);
  const PacketPtr packet = makePacket(*m_owner->getHostPacketPool(), send.packet, kSendConnId);
  if (!packet) {
    ASDK_LOG("AudioReqHandler::onSendPacket, no packet in the bytes, size:", send.packet.size());
    return;
  }
  m_owner->getLinkManager()->sendPacket(packet.get());
}

void AudioReqHandler::onInjectPacket(const ps::HostRequest& request) {
  const auto& inject = static_cast<const ps::HostRequestInjectPacket&>(request);
  const PacketPtr packet = makePacket(*m_owner->getHostPacketPool(), inject.packet, kNoConnId);
  if (!packet) {
    ASDK_LOG("AudioReqHandler::onInjectPacket, no packet in the bytes, size:", inject.packet.size());
    return;
  }
  m_owner->getProtoHandler()->handle(packet.get());
}

void AudioReqHandler::onSendText(const ps::HostRequest& request) {
  const auto& text = static_cast<const ps::HostRequestSendText&>(request);
  if (text.mustBeZero != 0) return;
  if (!fitsStr16(text.text)) return;
  const ProtoUInfo& own = *m_owner->getProtoUInfo();
  AudioLinkManager& links = *m_owner->getLinkManager();
  VoxtraDataCenter& data = *m_owner->getDataCenter();
  if (data.isHugeChannel()) {
    ps::PChatText2 chat;
    chat.uid = own.getUid();
    chat.pid = own.getPid();
    chat.text = text.text;
    chat.nick = own.getNick();
    if (!fitsStr16(chat.nick)) return;
    setProperty(chat.properties, ps::TextChatExKey::kRole, ProtoHelper::toString(data.getRole()));
    setProperty(chat.properties, ps::TextChatExKey::kGender, ProtoHelper::toString(own.getSex()));
    setProperty(chat.properties, ps::TextChatExKey::kImId, ProtoHelper::toString(own.getImid()));
    if (data.isVipLiangNumber()) setProperty(chat.properties, ps::TextChatExKey::kVipNumber, "1");
    links.send(ps::PChatText2::kUri, chat);
  } else if (m_owner->isTextMode()) {
    ps::PChatText3 chat;
    chat.uid = own.getUid();
    chat.pid = own.getPid();
    chat.text = text.text;
    links.send(ps::PChatText3::kUri, chat);
  } else {
    ps::PChatText chat;
    chat.uid = own.getUid();
    chat.pid = own.getPid();
    chat.text = text.text;
    links.send(ps::PChatText::kUri, chat);
  }
  m_owner->getAudioHandler()->incSendTextCount();
}

void AudioReqHandler::onBroadcastText(const ps::HostRequest& request) {
  const auto& text = static_cast<const ps::HostRequestBroadcastText&>(request);
  const ProtoUInfo& own = *m_owner->getProtoUInfo();
  ps::PBroadcastText4 broadcast;
  broadcast.uid = own.getUid();
  broadcast.value1 = text.firstValue;
  broadcast.value2 = text.secondValue;
  broadcast.receivers = text.receivers;
  broadcast.text1 = text.firstText;
  broadcast.text2 = text.secondText;
  broadcast.nick = own.getNick();
  if (!fitsStr16(broadcast.text1) || !fitsStr16(broadcast.text2) || !fitsStr16(broadcast.nick)) return;
  setProperty(broadcast.properties, ps::TextChatExKey::kGender, ProtoHelper::toString(own.getSex()));
  setProperty(broadcast.properties, ps::TextChatExKey::kRole,
              ProtoHelper::toString(m_owner->getDataCenter()->getRole()));
  m_owner->getLinkManager()->send(ps::PBroadcastText4::kUri, broadcast);
  m_owner->getAudioHandler()->incSendBroardcastTextCount();
}

bool AudioReqHandler::fitsStr16(const std::string& text) {
  if (text.size() <= UINT16_MAX) return true;
  ASDK_LOG("AudioReqHandler, text refused: too long for its length field, size:", text.size());
  return false;
}

void AudioReqHandler::onResetRtt(const ps::HostRequest& /*request*/) { m_owner->getRttJitterStat()->reset(); }

void AudioReqHandler::onBroadcastReceivers(const ps::HostRequest& request) {
  if (AudioDataQueue* queue = m_owner->getDataQueue()) {
    queue->setBroadcastReceivers(static_cast<const ps::HostRequestBroadcastReceivers&>(request).receivers);
  }
}

void AudioReqHandler::onNoBroadcastReceivers(const ps::HostRequest& /*request*/) {
  if (AudioDataQueue* queue = m_owner->getDataQueue()) queue->setBroadcastReceivers({});
}

void AudioReqHandler::onUdpLinkTimeouts(const ps::HostRequest& request) {
  const auto& timeouts = static_cast<const ps::HostRequestUdpLinkTimeouts&>(request);
  m_owner->getLinkManager()->setUdpLinkTimeouts(timeouts.keepAliveMs, timeouts.noDataTimeoutMs);
}

void AudioReqHandler::onVideoPublishers(const ps::HostRequest& request) {
  const auto& publishers = static_cast<const ps::HostRequestVideoPublishers&>(request).publishers;
  m_owner->setVideoPublishers(publishers);
  if (publishers.empty()) {
    ASDK_LOG("Received video publisher lists, size:", publishers.size());
  } else {
    ASDK_LOG("Received video publisher lists, size:", publishers.size(), " First publisher:", publishers.front());
  }
}

void AudioReqHandler::onVideoPublishing(const ps::HostRequest& request) {
  const bool publishing = static_cast<const ps::HostRequestVideoPublishing&>(request).publishing != 0;
  m_owner->setVideoPublishing(publishing);
  ASDK_LOG("Received video publishing status, publishing:", publishing);
}

void AudioReqHandler::onVoiceFromVideo(const ps::HostRequest& request) {
  m_owner->getAudioHandler()->onVoiceFromVideo(static_cast<const ps::HostRequestVoiceFromVideo&>(request));
}

void AudioReqHandler::onUserQuery(const ps::HostRequest& request) {
  protocol::audiosdk::IAudioEngine* engine = m_owner->getAudioEngine();
  if (engine == nullptr) return;
  const auto& query = static_cast<const ps::HostRequestUserQuery&>(request);
  switch (query.kind) {
    case ps::UserQueryKind::kJitterTime: {
      ps::SessRequestJitterTime answer;
      answer.uid = query.uid;
      answer.jitterTime = engine->getCurJitterTime(query.uid);
      m_owner->getHost()->request(answer);
      break;
    }
    case ps::UserQueryKind::kUserInfo: {
      ps::SessRequestUserInfo answer;
      answer.uid = query.uid;
      if (query.uid == m_owner->getProtoUInfo()->getUid()) {
        engine->getOwnUserInfo(answer.info);
      } else {
        engine->getUserInfo(query.uid, answer.info);
      }
      m_owner->getHost()->request(answer);
      break;
    }
    default:
      break;
  }
}
