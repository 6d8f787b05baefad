#include "audio/AudioHandler.h"

#include <map>

#include "audio/JitterLengthRule.h"
#include "audio/jitter/CAudioJitterBuffer.h"
#include "audio/receive/AudioReceiver.h"
#include "audio/send/AudioSender.h"
#include "audiosdk/ETSessEvent.h"
#include "audiosdk/IAudioEngine.h"
#include "audiosdk/IAudioSessionHost.h"
#include "audiosdk/SessRequest.h"
#include "foundation/AudioEventSignalTable.h"
#include "foundation/LogRecord.h"
#include "foundation/PerfScope.h"
#include "medialink/AudioLinkManager.h"
#include "platform/os/Clock.h"
#include "platform/tamrin/IProtoPacket.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "protocol/Resend.h"
#include "protocol/Session.h"
#include "protocol/Voice.h"
#include "session/Voxtra.h"
#include "session/VoxtraDataCenter.h"
#include "statistics/AudioStatManager.h"
#include "statistics/AudioStatPacketFrameRelation.h"

namespace {

// The session's property item that holds the media parameters as a u16 -> u32 map, where a session answers it.
constexpr int kMediaParamsProperty = 2;
// A frame that the relation could not place in any packet is reported lost.
constexpr uint32_t kNoPacket = UINT32_MAX;

}  // namespace

AudioHandler::AudioHandler(Voxtra* owner)
    : m_owner(owner),
      m_statManager(std::make_unique<AudioStatManager>(owner, this)),
      m_sender(std::make_unique<AudioSender>(owner, this)),
      m_receiver(std::make_unique<AudioReceiver>(owner, this)) {
  m_statManager->init();
  m_sender->init();
  m_receiver->init();
}

AudioHandler::~AudioHandler() {
  LOG_RECORD("AudioHandler::~AudioHandler") << "AudioHandler::~AudioHandler, enter.";
  m_sender.reset();
  m_receiver.reset();
  m_statManager.reset();
  LOG_RECORD("AudioHandler::~AudioHandler") << "AudioHandler::~AudioHandler, exit.";
}

void AudioHandler::close() {
  m_statManager->stop();
  m_receiver->close();
}

void AudioHandler::sendToHost(uint32_t uri, const tav::Marshallable& record) {
  auto* host = m_owner->getHost();
  if (host == nullptr) return;
  protocol::session::SessRequestSendText request;
  try {
    request.text = ProtoHelper::ProtoToString(uri, record);
  } catch (const tav::PacketError& error) {
    LOG_RECORD("AudioHandler::sendToHost") << "could not pack record of uri " << uri << ": " << error.what();
    return;
  }
  host->request(request);
}

// From the session object and the engine.

void AudioHandler::setAudioEngine(protocol::audiosdk::IAudioEngine* engine) {
  const std::lock_guard guard(m_lock);
  m_engine.store(engine, std::memory_order_release);
  m_receiver->setAudioEngine(engine);
  if (engine != nullptr) {
    const uint32_t level = m_lbrLevel;
    engine->setLowBitRateLevel(level);
    LOG_RECORD("AudioHandler::setAudioEngine") << "Set LBR level to  " << level;
  }
}

int AudioHandler::onFrameArrive(uint32_t frameIndex, std::string_view frame, uint32_t codecType, uint8_t firstByte,
                                uint8_t criticality, uint8_t flagged) {
  onStartSpeaking();
  return m_sender->onFrameArrive(frameIndex, frame, codecType, firstByte, criticality, flagged);
}

void AudioHandler::onPacketArrive(std::string_view packet, uint32_t seq) {
  onStartSpeaking();
  m_sender->onPacketArrive(packet, seq);
}

void AudioHandler::flushSender() { m_sender->flush(); }

template <class M>
M AudioHandler::playoutMessage(uint32_t uid, uint32_t seq) {
  M message;
  message.uid = uid;
  message.seq = seq;
  message.time = os::nowMs();
  message.jitterTime = getCurJitterTime(uid);
  return message;
}

void AudioHandler::on_play_packet(uint32_t uid, uint32_t seq) {
  PERF_SCOPE("AudioHandler::on_play_packet");
  queueEmit(playoutMessage<AudioEventMessage_PlayPacket>(uid, seq));
}

void AudioHandler::on_lost_packet(uint32_t uid, uint32_t seq, uint8_t flag) {
  auto message = playoutMessage<AudioEventMessage_LossPacket>(uid, seq);
  message.flag = flag;
  queueEmit(message);
}

FramePacket AudioHandler::on_play_frame(uint32_t uid, uint32_t frameSeq, uint8_t flag) {
  auto* relation = m_receiver->getFrameRelation();
  const FramePacket packet = relation != nullptr ? relation->on_play_frame(uid, frameSeq) : FramePacket{};
  auto message = playoutMessage<AudioEventMessage_PlayFrame>(uid, frameSeq);
  message.flag = flag;
  message.packetSeq = packet.found ? packet.packetSeq : 0;
  queueEmit(message);
  return packet;
}

FramePacket AudioHandler::on_lost_frame(uint32_t uid, uint32_t frameSeq) {
  auto* relation = m_receiver->getFrameRelation();
  const FramePacket packet = relation != nullptr ? relation->on_lost_frame(uid, frameSeq) : FramePacket{};
  auto message = playoutMessage<AudioEventMessage_LossFrame>(uid, frameSeq);
  message.found = packet.found;
  message.packetSeq = packet.found ? packet.packetSeq : 0;
  queueEmit(message);
  return packet;
}

FramePacket AudioHandler::on_discard_frame(uint32_t uid, uint32_t frameSeq) {
  auto* relation = m_receiver->getFrameRelation();
  const FramePacket packet = relation != nullptr ? relation->on_discard_frame(uid, frameSeq) : FramePacket{};
  if (packet.packetSeq == kNoPacket) return on_lost_frame(uid, frameSeq);
  auto message = playoutMessage<AudioEventMessage_DiscardFrame>(uid, frameSeq);
  message.packetSeq = packet.found ? packet.packetSeq : 0;
  queueEmit(message);
  return packet;
}

void AudioHandler::on_audio_clip() { queueEmit(AudioEventMessage_AudioClip{}); }

void AudioHandler::onSubChannelChanged(uint32_t sid, uint32_t oldPid, uint32_t newPid) {
  applyJitterBufferLen();
  m_sender->addSubChannelGap();
  m_receiver->reset();
  protocol::session::PNotifyMPSubChnChangedWithPid notice;
  notice.ownUid = ownUid();
  notice.sid = sid;
  notice.oldPid = oldPid;
  notice.newPid = newPid;
  if (auto* data = m_owner->getDataCenter(); data != nullptr) notice.parentPid = data->getParentChannelId(newPid);
  if (auto* links = m_owner->getLinkManager(); links != nullptr) {
    links->send(protocol::session::PNotifyMPSubChnChangedWithPid::kUri, notice);
  }
  LOG_RECORD("AudioHandler::onSubChannelChanged")
      << "AudioHandler: sub-channel-id changed (from, to): " << oldPid << ", " << newPid;
}

// From the packet dispatcher.

void AudioHandler::onVoicePacket(IProtoPacket* packet) {
  const std::lock_guard guard(m_lock);
  if (packet == nullptr || m_engine.load(std::memory_order_acquire) == nullptr) return;
  if (packet->getUri() != protocol::session::PVoicePacketSet::kUri) {
    m_receiver->onData(packet);
    return;
  }
  const auto set = packet->as<protocol::session::PVoicePacketSet>();
  IProtoPacketPool* pool = m_owner->getHostPacketPool();
  if (pool == nullptr) return;
  deliverPacketSet(*pool, set, packet->getConnId(), [this](IProtoPacket* inner) { m_receiver->onData(inner); });
}

void deliverPacketSet(IProtoPacketPool& pool, const protocol::session::PVoicePacketSet& set, uint32_t connId,
                      const std::function<void(IProtoPacket*)>& deliver) {
  for (const auto& item : set.packets) {
    const PacketPtr inner = makePacket(pool, item.view(), connId);
    if (inner) deliver(inner.get());
  }
}

void AudioHandler::notifyIAmSpeaking(const protocol::session::PIAmSpeaking2& notice) {
  AudioEventMessage_ReceiveIAmSpeaking message;
  message.uid = notice.uid;
  message.pid = notice.pid;
  message.proxyIp = notice.masterIp;
  message.firstSeq = notice.firstSeq;
  emitNow(message);
}

void AudioHandler::onMultiResendParams(const protocol::session::PMultiResendParams& params) {
  if (params.enable &&
      static_cast<int32_t>(params.jitterBufferLen) > static_cast<int32_t>(m_configuredJitterLen.load())) {
    m_configuredJitterLen = params.jitterBufferLen;
    applyJitterBufferLen();
  }
  m_receiver->onMultiResendParams(params);
}

void AudioHandler::onUserVoiceStop(uint32_t uid) { m_receiver->onVoiceStop(uid); }

// From the media parameters.

void AudioHandler::setVoiceAssemblingParams(uint8_t framesPerPacket, uint8_t qualityFramesPerPacket, uint32_t ftmMode) {
  m_framePerPacket = framesPerPacket;
  m_qualityFramePerPacket = qualityFramesPerPacket;
  m_ftmMode = ftmMode;
  LOG_RECORD("AudioHandler::setVoiceAssemblingParams")
      << "Receive VoiceAssemblingParams, mFramePerPacket:" << framesPerPacket
      << ", mQualityFramePerPacket:" << qualityFramesPerPacket << ", mFtmMode:" << ftmMode;
}

void AudioHandler::setCriticalFrameThreshold(uint8_t threshold) { m_sender->setCriticalFrameThreshold(threshold); }

void AudioHandler::setLbrOffset(uint32_t offset) {
  m_lbrOffset = offset;
  LOG_RECORD("AudioHandler::setLbrOffset") << "Set LBR offset to  " << offset;
}

void AudioHandler::setLbrLevel(uint32_t level) {
  m_lbrLevel = level;
  if (auto* engine = m_engine.load(std::memory_order_acquire); engine != nullptr) {
    engine->setLowBitRateLevel(level);
    LOG_RECORD("AudioHandler::setLbrLevel") << "Set LBR level to  " << level;
  }
}

// From the request handler.

void AudioHandler::onVoiceFromVideo(const protocol::session::HostRequestVoiceFromVideo& request) {
  m_receiver->onVoiceFromVideo(request);
}

void AudioHandler::incSendTextCount() { ++m_textChatStat.sendTextCount; }
void AudioHandler::incRecvTextCount() { ++m_textChatStat.recvTextCount; }
void AudioHandler::incSendBroardcastTextCount() { ++m_textChatStat.sendBroardcastTextCount; }
void AudioHandler::incRecvBroardcastTextCount() { ++m_textChatStat.recvBroardcastTextCount; }

// For the statistics and the links.

AudioEventSignalTable* AudioHandler::getEventSignals() { return m_owner->getEventSignals(); }

codec::AssemblingParams AudioHandler::getAssemblingParams() const {
  return {m_framePerPacket, m_qualityFramePerPacket, m_ftmMode};
}

uint32_t AudioHandler::getFramesPerPacket(int32_t codec) const {
  return codec::framesPerPacket(codec, getAssemblingParams());
}

uint32_t AudioHandler::getFrameHeaderLen(int32_t codec) { return codec::frameHeaderLen(codec, packData()); }

bool AudioHandler::writeFrameHeader(std::span<uint8_t> out, int32_t codec, uint32_t frameLen) {
  return codec::writeFrameHeader(out, codec, frameLen, packData());
}

uint32_t AudioHandler::getVoiceKind() {
  auto* data = m_owner->getDataCenter();
  if (data == nullptr) return codec::voiceKind(0, 0, m_ftmMode);
  const ChannelVoiceSettings settings = data->getVoiceSettings();
  return codec::voiceKind(settings.codecRate, settings.style, m_ftmMode);
}

uint32_t AudioHandler::getLbrOffset() const { return m_lbrOffset; }

uint32_t AudioHandler::getCurJitterTime(uint32_t uid) {
  PERF_SCOPE("AudioHandler::getCurJitterTime");
  auto* engine = m_engine.load(std::memory_order_acquire);
  return engine != nullptr ? engine->getCurJitterTime(uid) : 0;
}

int32_t AudioHandler::getLastRecvCodecType() const { return m_receiver->getLastCodecType(); }

bool AudioHandler::isMultiResend() const { return m_receiver != nullptr && m_receiver->isMultiResend(); }

bool AudioHandler::hasOtherSpeaker() { return m_owner->hasOtherVideoPublisher(); }

TextChatStat& AudioHandler::getTextChatStat() { return m_textChatStat; }

uint32_t AudioHandler::getParameter(uint16_t key) {
  LOG_RECORD("AudioHandler::getParameter") << "AudioHandler::getParameter " << key;
  void* answer = nullptr;
  m_owner->getProperty(kMediaParamsProperty, &answer);
  if (answer == nullptr) return 0;
  const auto& params = *static_cast<const std::map<uint16_t, uint32_t>*>(answer);
  const auto found = params.find(key);
  return found != params.end() ? found->second : 0;
}

void AudioHandler::notifyReceiveNoAudio(uint32_t a, uint32_t b) {
  protocol::session::ETReceiveQualityEvent event;
  event.value = a;
  event.one = b;
  m_owner->notifyHost(event);
}

void AudioHandler::notifyVoiceQuality(uint32_t a, uint32_t b, uint32_t c) {
  protocol::session::ETMinuteQualityEvent event;
  event.mode = a;
  event.loss = b;
  event.total = c;
  m_owner->notifyHost(event);
}

void AudioHandler::sendReSendVoice(uint32_t uid, uint32_t seq) {
  protocol::session::PReSendVoice request;
  request.uid = uid;
  request.seq = seq;
  sendResend(request, uid);
}

void AudioHandler::sendReSendVoice2(uint32_t uid, uint32_t seq) {
  protocol::session::PReSendVoice2 request;
  request.ownUid = ownUid();
  request.uid = uid;
  request.seq = seq;
  sendResend(request, uid);
}

template <class M>
void AudioHandler::sendResend(const M& request, uint32_t uid) {
  if (auto* links = m_owner->getLinkManager(); links != nullptr) {
    links->send(M::kUri, request);
    // Where the session does not send every resend twice, the request itself goes twice.
    auto* data = m_owner->getDataCenter();
    if (data == nullptr || !data->isSessionDoubleResend()) links->send(M::kUri, request);
  }
  auto event = std::make_unique<protocol::session::ETResendAskedEvent>();
  event->uid = uid;
  m_owner->postSessEvent(std::move(event));
}

// The jitter length.

void AudioHandler::onStartSpeaking() {
  if (m_startedSpeaking.load(std::memory_order_relaxed) || m_startedSpeaking.exchange(true)) return;
  if (auto* engine = m_engine.load(std::memory_order_acquire); engine != nullptr) engine->setJitterLength(-1);
  const uint32_t sid = ownSid();
  CAudioJitterBuffer::setPrefetchCount4Sid(sid, 0);
  CAudioJitterBuffer::setStreamType4Sid(sid, 1);
  LOG_RECORD("AudioHandler::onStartSpeaking") << "Set jitterBufferLen to default because I started speaking";
  queueEmit(makeJitterAdjust());
}

AudioEventMessage_JitterBufferAdjust AudioHandler::makeJitterAdjust() {
  AudioEventMessage_JitterBufferAdjust message;
  message.appliedLen = -1;
  message.configuredLen = static_cast<uint16_t>(m_configuredJitterLen.load() & 0xFFFF);
  message.startedSpeaking = m_startedSpeaking.load(std::memory_order_relaxed);
  if (auto* data = m_owner->getDataCenter(); data != nullptr) {
    const ChannelVoiceSettings settings = data->getVoiceSettings();
    message.style = settings.style;
    message.codecRate = static_cast<uint8_t>(settings.codecRate);
  }
  return message;
}

// The change is told on the host's or the delivering thread, while the reports that hear it belong to the task thread:
// the message is queued to them, as the engine's callbacks are.
void AudioHandler::applyJitterBufferLen() {
  AudioEventMessage_JitterBufferAdjust message = makeJitterAdjust();
  auto* engine = m_engine.load(std::memory_order_acquire);
  const uint32_t configured = m_configuredJitterLen;
  const JitterLengthState state{configured, message.startedSpeaking, engine != nullptr,
                                engine != nullptr ? getVoiceKind() : 0};
  switch (chooseJitterLength(state)) {
    case JitterChoice::kReportOnly:
      queueEmit(message);
      return;
    case JitterChoice::kDefault:
      engine->setJitterLength(-1);
      CAudioJitterBuffer::setPrefetchCount4Sid(ownSid(), 0);
      LOG_RECORD("AudioHandler::applyJitterBufferLen") << "Set jitterBufferLen to default";
      queueEmit(message);
      return;
    case JitterChoice::kConfigured:
      engine->setJitterLength(static_cast<int32_t>(configured));
      message.appliedLen = static_cast<int16_t>(configured);
      queueEmit(message);
      LOG_RECORD("AudioHandler::applyJitterBufferLen") << "Set jitterBufferLen to " << configured;
      return;
    case JitterChoice::kNone:
      return;
  }
}

uint32_t AudioHandler::ownUid() {
  const ProtoUInfo* user = m_owner->getProtoUInfo();
  return user != nullptr ? user->getUid() : 0;
}

uint32_t AudioHandler::ownSid() {
  const ProtoUInfo* user = m_owner->getProtoUInfo();
  return user != nullptr ? user->getSid() : 0;
}

bool AudioHandler::packData() {
  auto* data = m_owner->getDataCenter();
  return data != nullptr &&
         data->getProperty(static_cast<uint16_t>(protocol::session::MediaParamKey::kShortFrameHeader)) != 0;
}

template <class M>
void AudioHandler::queueEmit(M message) {
  if (m_statManager) m_statManager->queueEmit(std::move(message));
}

template <class M>
void AudioHandler::emitNow(const M& message) {
  if (auto* signals = m_owner->getEventSignals(); signals != nullptr) signals->emit(message);
}
