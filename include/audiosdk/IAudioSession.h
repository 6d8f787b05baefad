#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace protocol::audiosdk {
class IAudioEngine;
}

namespace protocol::session {

class IJitterBuffer;

/// The voice side of a channel's session object.
class IAudioSession {
 public:
  /// Hands the channel the audio engine, or takes it away with null. The engine must outlive the channel or be taken
  /// away first. Any host thread, not from inside an engine callback.
  virtual void setAudioEngine(protocol::audiosdk::IAudioEngine* engine) = 0;

  /// The own voice has ended: what is queued goes out, then the stop notice.
  virtual int stopVoice(bool stopped) = 0;

  /// Sends a voice-chat payload to the users that `targetId` (decimal text) and `roleMask` name.
  virtual void broadcastVoiceChat(const std::string& data, uint16_t codecType, const std::u16string& targetId,
                                  uint32_t sequence, uint32_t roleMask) = 0;

  /// Counts a voice-chat payload; 0 while voice may not be sent.
  virtual int sendVoiceChat(const std::string& data, uint16_t codecType, uint32_t value) = 0;

  /// One encoded frame of the own voice. The engine's thread, and it may hold its own locks: the module takes none
  /// that the engine's callbacks take. 0 while voice may not be sent.
  virtual int sendVoice(uint32_t frameIndex, std::string_view frame, uint32_t codecType, uint8_t firstByte,
                        uint8_t criticality, uint8_t flagged) = 0;

  /// A new jitter buffer for one speaker; the caller owns it, and may keep it past the channel's end.
  virtual IJitterBuffer* createJitterBuffer() = 0;

  /// Only the module destroys a session object, through `releaseVoxtra`.
  virtual ~IAudioSession() = default;
};

}  // namespace protocol::session
