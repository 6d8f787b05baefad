#pragma once

#include <cstdint>
#include <span>
#include <string_view>

namespace protocol::session {
struct VoiceChat;
struct VoiceChatEx;
}  // namespace protocol::session

/// What the frame strategies need of their channel: the server's framing settings, the queue that takes each
/// assembled packet, and the counters and the video path that see every frame. `AudioSender` implements it over the
/// handler and the session object.
///
/// Every operation runs on the engine's thread (or the stop path's) under the sender's lock, so none may call back
/// into the sender, and none may take a lock that the engine's callbacks take.
class ISenderChannel {
 public:
  virtual ~ISenderChannel() = default;

  /// 0 traditional, 1 continuous, 2 interleave; anything else sends nothing.
  virtual uint32_t ftmMode() = 0;
  /// 0 for a codec whose frames are never sent.
  virtual uint32_t framesPerPacket(uint32_t codec) = 0;
  virtual uint32_t frameHeaderLen(uint32_t codec) = 0;
  virtual bool writeFrameHeader(std::span<uint8_t> out, uint32_t codec, uint32_t frameLen) = 0;
  /// How many frames a flagged frame trails the normal ones by.
  virtual uint32_t lbrOffset() = 0;
  /// Whether split packets go in the compact voice framing.
  virtual bool packData() = 0;

  /// An assembled packet; the payload's bytes are valid during the call only.
  virtual void pushVoice(const protocol::session::VoiceChat& voice, uint32_t seq) = 0;
  virtual void pushQualityVoice(const protocol::session::VoiceChatEx& voice, uint32_t seq) = 0;

  /// A split packet took that many flagged and normal frames.
  virtual void onFramesPacked(uint32_t flaggedCount, uint32_t normalCount) = 0;
  /// The encoder delivered a frame.
  virtual void countEncodedFrame() = 0;
  /// Every normal frame, when the host wants the own voice back for its video.
  virtual void loopBackFrame(uint32_t frameIndex, std::string_view frame, uint32_t codecType, uint8_t firstByte) = 0;
};
