#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>

#include "audio/CodecFraming.h"
#include "foundation/AudioEventMessage.h"
#include "platform/os/Relaxed.h"
#include "protocol/StatisticsTracking.h"

class AudioEventSignalTable;
class AudioReceiver;
class AudioSender;
class AudioStatManager;
class IProtoPacket;
class IProtoPacketPool;
class Voxtra;

namespace protocol::audiosdk {
class IAudioEngine;
}

namespace tav {
struct Marshallable;
}

namespace protocol::session {
struct HostRequestVoiceFromVideo;
struct PIAmSpeaking2;
struct PMultiResendParams;
struct PVoicePacketSet;
}  // namespace protocol::session

/// Hands each item of a server's packet set to `deliver` as a packet of `pool`, with the set's connection. An item that
/// makes no packet is skipped; every packet goes back to the pool, also when `deliver` throws, and the throw passes on.
void deliverPacketSet(IProtoPacketPool& pool, const protocol::session::PVoicePacketSet& set, uint32_t connId,
                      const std::function<void(IProtoPacket*)>& deliver);

/// Where a frame's packet was found, for the frame events of the engine.
struct FramePacket {
  uint32_t packetSeq = 0;
  bool found = false;
};

/// One channel's voice path: it owns the sender, the receiver and the statistics, holds the engine, keeps the
/// server's voice settings, turns the engine's callbacks into event messages and sends the resend requests. The other
/// subsystems reach the voice path and the signals through it.
///
/// Locks: the handler lock serialises received packets and the engine's change. The engine's callbacks and
/// `onFrameArrive` take none, since the engine may call them holding its own locks; the engine pointer and the
/// settings are atomic words, read as they stand.
class AudioHandler {
 public:
  explicit AudioHandler(Voxtra* owner);
  ~AudioHandler();

  void close();
  /// Packs the record with its URI and hands it to the host as text, on the calling thread. A record that cannot be
  /// packed is logged and not sent.
  void sendToHost(uint32_t uri, const tav::Marshallable& record);

  // From the session object and the engine.
  void setAudioEngine(protocol::audiosdk::IAudioEngine* engine);
  int onFrameArrive(uint32_t frameIndex, std::string_view frame, uint32_t codecType, uint8_t firstByte,
                    uint8_t criticality, uint8_t flagged);
  void onPacketArrive(std::string_view packet, uint32_t seq);
  void flushSender();
  void on_play_packet(uint32_t uid, uint32_t seq);
  void on_lost_packet(uint32_t uid, uint32_t seq, uint8_t flag);
  FramePacket on_play_frame(uint32_t uid, uint32_t frameSeq, uint8_t flag);
  FramePacket on_lost_frame(uint32_t uid, uint32_t frameSeq);
  FramePacket on_discard_frame(uint32_t uid, uint32_t frameSeq);
  void on_audio_clip();
  void onSubChannelChanged(uint32_t sid, uint32_t oldPid, uint32_t newPid);

  // From the packet dispatcher, on the delivering thread.
  void onVoicePacket(IProtoPacket* packet);
  void notifyIAmSpeaking(const protocol::session::PIAmSpeaking2& notice);
  void onMultiResendParams(const protocol::session::PMultiResendParams& params);
  void onUserVoiceStop(uint32_t uid);

  // From the media parameters, on the task thread.
  void setVoiceAssemblingParams(uint8_t framesPerPacket, uint8_t qualityFramesPerPacket, uint32_t ftmMode);
  void setCriticalFrameThreshold(uint8_t threshold);
  void setLbrOffset(uint32_t offset);
  void setLbrLevel(uint32_t level);

  // From the request handler.
  void onVoiceFromVideo(const protocol::session::HostRequestVoiceFromVideo& request);
  void incSendTextCount();
  void incRecvTextCount();
  void incSendBroardcastTextCount();
  void incRecvBroardcastTextCount();

  // For the statistics and the links.
  AudioEventSignalTable* getEventSignals();
  AudioStatManager* getStatManager() const { return m_statManager.get(); }
  codec::AssemblingParams getAssemblingParams() const;
  uint32_t getFramesPerPacket(int32_t codec) const;
  uint32_t getFrameHeaderLen(int32_t codec);
  bool writeFrameHeader(std::span<uint8_t> out, int32_t codec, uint32_t frameLen);
  /// Whether the server has the quality codecs framed by the short length header, and split voice sent compact.
  bool packData();
  uint32_t getVoiceKind();
  uint32_t getLbrOffset() const;
  /// 0 without an engine.
  uint32_t getCurJitterTime(uint32_t uid);
  /// -1 before the first packet.
  int32_t getLastRecvCodecType() const;
  bool isMultiResend() const;
  bool hasOtherSpeaker();
  TextChatStat& getTextChatStat();
  uint32_t getParameter(uint16_t key);
  void notifyReceiveNoAudio(uint32_t a, uint32_t b);
  void notifyVoiceQuality(uint32_t a, uint32_t b, uint32_t c);
  void sendReSendVoice(uint32_t uid, uint32_t seq);
  void sendReSendVoice2(uint32_t uid, uint32_t seq);

 private:
  /// The own voice starts: the engine keeps its own length from now on.
  void onStartSpeaking();
  void applyJitterBufferLen();
  AudioEventMessage_JitterBufferAdjust makeJitterAdjust();
  uint32_t ownUid();
  uint32_t ownSid();
  /// What the engine did with a speaker's packet or frame, as of now.
  template <class M>
  M playoutMessage(uint32_t uid, uint32_t seq);
  template <class M>
  void queueEmit(M message);
  template <class M>
  void emitNow(const M& message);
  template <class M>
  void sendResend(const M& request, uint32_t uid);

  Voxtra* m_owner;
  std::unique_ptr<AudioStatManager> m_statManager;
  std::unique_ptr<AudioSender> m_sender;
  std::unique_ptr<AudioReceiver> m_receiver;
  os::Relaxed<uint8_t> m_framePerPacket, m_qualityFramePerPacket;
  os::Relaxed<uint32_t> m_ftmMode;
  std::atomic<protocol::audiosdk::IAudioEngine*> m_engine{nullptr};
  os::Relaxed<uint32_t> m_configuredJitterLen;  ///< ms, 0 for none; only ever raised.
  std::atomic<bool> m_startedSpeaking{false};
  // Guards received packets and the engine's change.
  std::mutex m_lock;
  os::Relaxed<uint32_t> m_lbrOffset{2};
  os::Relaxed<uint32_t> m_lbrLevel;
  TextChatStat m_textChatStat;
};
