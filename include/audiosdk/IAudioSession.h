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
  /// Hands the channel the audio engine, or takes it away with null; allowed before `initVoxtra`. The host keeps the
  /// engine, which must outlive the channel or be taken away first. Any host thread, one call at a time, not from
  /// inside an engine callback.
  virtual void setAudioEngine(protocol::audiosdk::IAudioEngine* engine) = 0;

  /// The own voice has ended: what is queued goes out, then the stop notice (for every sub-channel when `stopped`).
  /// The host's or the engine's thread, after `initVoxtra`; returns what the send queue answers.
  virtual int stopVoice(bool stopped) = 0;

  /// Sends a voice-chat payload to the users that `targetId` (decimal text) and `roleMask` name. The host keeps its
  /// arguments, which are read during the call only; a payload of more than 900 bytes is refused. A host thread,
  /// after `initVoxtra`.
  virtual void broadcastVoiceChat(const std::string& data, uint16_t codecType, const std::u16string& targetId,
                                  uint32_t sequence, uint32_t roleMask) = 0;

  /// A whole voice-chat payload, which the voice path only counts; returns 0. Read during the call only; a host or
  /// engine thread, after `initVoxtra`.
  virtual int sendVoiceChat(const std::string& data, uint16_t codecType, uint32_t value) = 0;

  /// One encoded frame of the own voice. The engine's thread, and it may hold its own locks: the module takes none
  /// that the engine's callbacks take. 0 while voice may not be sent.
  virtual int sendVoice(uint32_t frameIndex, std::string_view frame, uint32_t codecType, uint8_t firstByte,
                        uint8_t criticality, uint8_t flagged) = 0;

  /// A new jitter buffer for one speaker, or null before `initVoxtra`. The caller owns it and deletes it; it may keep
  /// it past the channel's end, when it falls silent. The engine's thread.
  virtual IJitterBuffer* createJitterBuffer() = 0;

  /// Only the module destroys a session object, through `releaseVoxtra`; the host never deletes one.
  virtual ~IAudioSession() = default;
};

}  // namespace protocol::session
