#pragma once

#include <cstdint>
#include <string>

#include "platform/os/Relaxed.h"
#include "session/BroadcastThrottle.h"

class Voxtra;

namespace protocol::session {
struct PBroadcastVoice2;
struct PReSendVoice;
struct PStopVoice;
struct VoiceChat;
struct VoiceChatEx;
}  // namespace protocol::session

/// The voice-chat operations of a channel: own packets into the send queue, the stop notice, resends from the send
/// history, the broadcast filter and throttle, and the voice-acknowledgement parameters.
class AudioChat {
 public:
  explicit AudioChat(Voxtra* owner);
  ~AudioChat();
  AudioChat(const AudioChat&) = delete;
  AudioChat& operator=(const AudioChat&) = delete;

  /// `IVoxtra::stopVoice`. The engine's thread: takes no lock that the engine's callbacks take.
  int stopVoice(bool stopped);
  /// `IVoxtra::sendVoiceChat`: hands the payload to the voice path, which only counts it. Always 0: the voice path's
  /// answer, and 0 as well while voice may not be sent or for data too long to carry.
  int sendVoiceChat(const std::string& data, uint16_t codecType, uint32_t value);

  /// Every packet that the sender assembles.
  void pushVoice(const protocol::session::VoiceChat& voice, uint32_t seq);
  void pushQualityVoice(const protocol::session::VoiceChatEx& voice, uint32_t seq);

  bool isIgnoreVoice(uint32_t uid);

  // From the packet dispatcher.
  void onUserStopVoice(const protocol::session::PStopVoice& stop);
  void onResendVoice(const protocol::session::PReSendVoice& request);
  void onBroadcastVoice(const protocol::session::PBroadcastVoice2& broadcast, int resultCode);
  void setVoiceAckParams(uint32_t threshold, bool enabled);

  bool isVoiceAckActive();
  bool isRoleAccepted(uint8_t mask);

 private:
  Voxtra* m_owner;
  BroadcastThrottle m_throttle;  // The task thread's.
  // Set on the task thread, read by the sender thread.
  os::Relaxed<uint32_t> m_ackThreshold;
  os::Relaxed<bool> m_ackEnabled;
};
