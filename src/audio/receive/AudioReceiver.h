#pragma once

#include <cstdint>

class AudioHandler;
class IProtoPacket;
class Voxtra;

namespace protocol::audiosdk {
class IAudioEngine;
}

namespace protocol::session {
struct HostRequestVoiceFromVideo;
struct PMultiResendParams;
}  // namespace protocol::session

/// Restores what arrives: parity recovery, the voice records, the split into frames, the engine or the video path,
/// and the resend policy. Packets come on the delivering thread under the handler lock.
class AudioReceiver {
 public:
  AudioReceiver(Voxtra* owner, AudioHandler* handler);
  ~AudioReceiver();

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
};
