#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/receive/IReceiveSite.h"
#include "audio/receive/IResendChannel.h"
#include "audio/receive/VoiceReceivePath.h"

class AudioHandler;
class AudioStatPacketFrameRelation;
class IProtoPacket;
class Voxtra;

namespace protocol::audiosdk {
class IAudioEngine;
}

namespace protocol::session {
struct HostRequestVoiceFromVideo;
struct PMultiResendParams;
struct SessRequestVideoVoice;
}  // namespace protocol::session

/// Restores what arrives: parity recovery, the voice records, the split into frames, the engine or the video path,
/// and the resend policy. Packets come on the delivering thread under the handler lock.
///
/// It is the channel side of its receive path and of the resend policies: what they ask of the channel goes through
/// the handler, the link manager, the statistics and the host. Voice of a video publisher waits in a list that a
/// one-shot task hands to the host on the task thread.
class AudioReceiver final : public IResendChannel, private IReceiveSite {
 public:
  AudioReceiver(Voxtra* owner, AudioHandler* handler);
  ~AudioReceiver() override;
  AudioReceiver(const AudioReceiver&) = delete;
  AudioReceiver& operator=(const AudioReceiver&) = delete;

  void init();
  void close();
  void setAudioEngine(protocol::audiosdk::IAudioEngine* engine);
  /// A voice packet or parity; null is ignored. Throws tav::UnpackError for a record that does not unpack.
  void onData(IProtoPacket* packet);
  void onVoiceFromVideo(const protocol::session::HostRequestVoiceFromVideo& request);
  void onVoiceStop(uint32_t uid);
  /// After a sub-channel change.
  void reset();
  void onMultiResendParams(const protocol::session::PMultiResendParams& params);
  bool isMultiResend() const;
  /// -1 before the first packet.
  int32_t getLastCodecType() const;
  /// Null before `init`.
  AudioStatPacketFrameRelation* getFrameRelation() const { return m_relation.get(); }

  // IResendChannel: on the delivering thread or the resend thread, under the resend locks.
  void resendVoice(uint32_t uid, uint32_t seq) override;
  void resendQualityVoice(uint32_t uid, uint32_t seq) override;
  void sendNak(const protocol::session::PVoiceNak& nak) override;
  void notifyResendAsked(uint32_t uid) override;
  uint32_t ownUid() override;
  void onResendRequested(const AudioEventMessage_RequestResend& request) override;
  void onResendRequested(const AudioEventMessage_RequestResend_O& request) override;

 private:
  // IReceiveSite.
  bool isIgnoreVoice(uint32_t uid) override;
  bool isVideoPublisher(uint32_t uid) override;
  uint32_t ownPid() override;
  ReceiveProxy proxyOf(uint32_t connId) override;
  void onReceivePacket(uint32_t uid, uint32_t seq, std::span<const uint32_t> normalFrames,
                       std::span<const uint32_t> flaggedFrames) override;
  void forwardToVideo(std::unique_ptr<protocol::session::SessRequestVideoVoice> item) override;
  void queue(AudioEventMessage_ReceivePacket message) override;
  void queue(const AudioEventMessage_ReceivePacket_O& message) override;
  void queue(const AudioEventMessage_FECReceive& message) override;
  void queue(const AudioEventMessage_OnVoiceStop& message) override;

  template <class M>
  void queueEmit(M message);
  void countAskedResend(uint32_t count);
  /// On the task thread: hands the waiting video voice to the host.
  void flushVideoForward();

  Voxtra* m_owner;
  AudioHandler* m_handler;
  std::unique_ptr<AudioStatPacketFrameRelation> m_relation;
  protocol::session::PRecvAudioPktProcessStat* m_counters = nullptr;
  VoiceReceivePath m_path;

  // The last connection's proxy, with the links' generation it was read at; the receive path's, under its caller's
  // lock.
  struct ProxyCache {
    bool valid = false;
    uint32_t connId = 0, generation = 0;
    ReceiveProxy proxy;
  };
  ProxyCache m_proxyCache;

  // Guards the video voice that waits for the task thread.
  std::mutex m_videoLock;
  std::vector<std::unique_ptr<protocol::session::SessRequestVideoVoice>> m_videoForward;
};
