#include "audio/send/AudioSender.h"

#include "audio/AudioHandler.h"
#include "audiosdk/IAudioSessionHost.h"
#include "foundation/Tasks.h"
#include "platform/os/Clock.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "protocol/StatisticsTracking.h"
#include "protocol/Voice.h"
#include "session/AudioChat.h"
#include "session/Voxtra.h"
#include "statistics/AudioStatManager.h"

AudioSender::AudioSender(Voxtra* owner, AudioHandler* handler) : m_owner(owner), m_handler(handler), m_frames(*this) {}

AudioSender::~AudioSender() = default;

void AudioSender::init() { m_tracking = m_handler->getStatManager()->getMediaProtoTracking(); }

int AudioSender::onFrameArrive(uint32_t frameIndex, std::string_view frame, uint32_t codecType, uint8_t firstByte,
                               uint8_t criticality, uint8_t flagged) {
  m_frames.onFrameArrive(EncodedFrame{.frameIndex = frameIndex,
                                      .data = frame,
                                      .codecType = codecType,
                                      .firstByte = firstByte,
                                      .criticality = criticality,
                                      .flagged = flagged != 0});
  return 0;
}

int AudioSender::onPacketArrive(std::string_view /*packet*/, uint32_t seq) {
  m_frames.onPacketArrive(seq);
  return 0;
}

void AudioSender::flush() { m_frames.flush(); }
void AudioSender::addSubChannelGap() { m_frames.addSubChannelGap(); }
void AudioSender::setCriticalFrameThreshold(uint8_t threshold) { m_frames.setCriticalFrameThreshold(threshold); }

uint32_t AudioSender::ftmMode() { return m_handler->getAssemblingParams().ftmMode; }

uint32_t AudioSender::framesPerPacket(uint32_t codec) {
  return m_handler->getFramesPerPacket(static_cast<int32_t>(codec));
}

uint32_t AudioSender::frameHeaderLen(uint32_t codec) {
  return m_handler->getFrameHeaderLen(static_cast<int32_t>(codec));
}

bool AudioSender::writeFrameHeader(std::span<uint8_t> out, uint32_t codec, uint32_t frameLen) {
  return m_handler->writeFrameHeader(out, static_cast<int32_t>(codec), frameLen);
}

uint32_t AudioSender::lbrOffset() { return m_handler->getLbrOffset(); }

bool AudioSender::packData() { return m_handler->packData(); }

void AudioSender::pushVoice(const protocol::session::VoiceChat& voice, uint32_t seq) {
  m_owner->getAudioChat()->pushVoice(voice, seq);
}

void AudioSender::pushQualityVoice(const protocol::session::VoiceChatEx& voice, uint32_t seq) {
  m_owner->getAudioChat()->pushQualityVoice(voice, seq);
}

void AudioSender::onFramesPacked(uint32_t flaggedCount, uint32_t normalCount) {
  AudioStatMsg_SendFrame message;
  message.flaggedCount = flaggedCount;
  message.normalCount = normalCount;
  m_handler->getStatManager()->queueEmit(message);
}

void AudioSender::countEncodedFrame() {
  if (m_tracking != nullptr) ++m_tracking->frameArriveCount;
}

void AudioSender::loopBackFrame(uint32_t frameIndex, std::string_view frame, uint32_t codecType, uint8_t firstByte) {
  const ProtoUInfo* user = m_owner->getProtoUInfo();
  const uint32_t uid = user != nullptr ? user->getUid() : 0;
  if (!m_owner->isVideoPublishing() && !m_owner->isVideoPublisher(uid)) return;

  protocol::session::SessRequestVideoVoice voice;
  voice.uid = uid;
  voice.time = os::nowMs();
  voice.pid = user != nullptr ? user->getPid() : 0;
  voice.codecType = codecType;
  voice.firstByte = firstByte;
  voice.split = 1;
  voice.frames.push_back(protocol::session::VideoVoiceFrame{.seq = frameIndex, .flag = 0, .data = std::string(frame)});
  {
    const std::lock_guard guard(m_videoLock);
    m_videoVoices.push_back(std::move(voice));
  }
  postCall(m_owner->getTaskThread(), this, &AudioSender::sendVideoVoices);
}

void AudioSender::sendVideoVoices() {
  std::vector<protocol::session::SessRequestVideoVoice> voices;
  {
    const std::lock_guard guard(m_videoLock);
    voices.swap(m_videoVoices);
  }
  // The host is called without the lock, so that the engine's thread never waits for it.
  protocol::audiosdk::IAudioSessionHost* host = m_owner->getHost();
  if (host == nullptr) return;
  for (const auto& voice : voices) host->request(voice);
}
