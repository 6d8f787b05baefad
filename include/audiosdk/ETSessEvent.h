#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace protocol::session {

struct TextChat;

/// What the module tells the host, through `IAudioSessionHost::event`. An event lives only during the call: the host
/// copies what it keeps. `code` tells the type, and for code 3000 `subCode` too.
struct ETSessEvent {
  uint32_t code = 0;

  virtual ~ETSessEvent() = default;

 protected:
  explicit ETSessEvent(uint32_t eventCode) : code(eventCode) {}
  ETSessEvent(const ETSessEvent&) = default;
  ETSessEvent& operator=(const ETSessEvent&) = default;
};

/// Voice and text happenings; the sub-code tells which.
struct ETAudioEvent : ETSessEvent {
  static constexpr uint32_t kCode = 3000;
  uint32_t subCode = 0;

 protected:
  explicit ETAudioEvent(uint32_t sub) : ETSessEvent(kCode), subCode(sub) {}
};

/// Whether a play or loss event is about a whole packet or about a frame.
enum class PlayKind : uint8_t { kPacket = 0, kFrame = 1 };

/// Channel text arrived. `text` is valid during the call only.
struct ETChatTextEvent : ETAudioEvent {
  static constexpr uint32_t kSubCode = 0;
  uint32_t uid = 0, pid = 0;
  const TextChat* text = nullptr;
  ETChatTextEvent() : ETAudioEvent(kSubCode) {}
};

/// A packet of a speaker was played. For a packet, `a` and `b` are the engine's own values; for a frame, `a` is the
/// channel and `b` is 0.
struct ETPlayedEvent : ETAudioEvent {
  static constexpr uint32_t kSubCode = 3;
  uint32_t uid = 0, a = 0, packetSeq = 0, b = 0, codec = 0, framesPerPacket = 0;
  PlayKind kind = PlayKind::kPacket;
  ETPlayedEvent() : ETAudioEvent(kSubCode) {}
};

/// A speaker stopped talking.
struct ETVoiceStoppedEvent : ETAudioEvent {
  static constexpr uint32_t kSubCode = 4;
  uint32_t uid = 0;
  ETVoiceStoppedEvent() : ETAudioEvent(kSubCode) {}
};

/// Packets of this speaker were asked for again.
struct ETResendAskedEvent : ETAudioEvent {
  static constexpr uint32_t kSubCode = 5;
  uint32_t uid = 0;
  ETResendAskedEvent() : ETAudioEvent(kSubCode) {}
};

/// A packet of a speaker was lost.
struct ETLostEvent : ETAudioEvent {
  static constexpr uint32_t kSubCode = 6;
  uint32_t uid = 0, packetSeq = 0;
  uint8_t flag = 0;
  uint32_t codec = 0, framesPerPacket = 0;
  PlayKind kind = PlayKind::kPacket;
  ETLostEvent() : ETAudioEvent(kSubCode) {}
};

/// The own voice, or a broadcast of it, is being sent.
struct ETSendingVoiceEvent : ETAudioEvent {
  static constexpr uint32_t kSubCode = 7;
  uint32_t uid = 0;
  ETSendingVoiceEvent() : ETAudioEvent(kSubCode) {}
};

/// A packet of this speaker was sent again on request.
struct ETVoiceResentEvent : ETAudioEvent {
  static constexpr uint32_t kSubCode = 8;
  uint32_t uid = 0;
  ETVoiceResentEvent() : ETAudioEvent(kSubCode) {}
};

struct ETReceiveQualityEvent : ETAudioEvent {
  static constexpr uint32_t kSubCode = 9;
  uint32_t value = 0, one = 1;
  ETReceiveQualityEvent() : ETAudioEvent(kSubCode) {}
};

struct ETMinuteQualityEvent : ETAudioEvent {
  static constexpr uint32_t kSubCode = 10;
  uint32_t mode = 0, loss = 0, total = 0;
  ETMinuteQualityEvent() : ETAudioEvent(kSubCode) {}
};

/// A voice broadcast from this user was heard; at most once per user in ten minutes.
struct ETBroadcastHeardEvent : ETAudioEvent {
  static constexpr uint32_t kSubCode = 11;
  uint32_t uid = 0;
  ETBroadcastHeardEvent() : ETAudioEvent(kSubCode) {}
};

/// A notice of the session.
struct ETSessionNoticeEvent : ETSessEvent {
  static constexpr uint32_t kCode = 1006;
  uint32_t value = 0;
  std::u16string message;
  ETSessionNoticeEvent() : ETSessEvent(kCode) {}
};

/// Every media parameter that the server set.
struct ETMediaParamEvent : ETSessEvent {
  static constexpr uint32_t kCode = 7009;
  std::map<uint16_t, uint32_t> params;
  ETMediaParamEvent() : ETSessEvent(kCode) {}
};

enum class MediaLinkNews : uint8_t {
  kTcpLoggedIn = 0,
  kPeerPingV3 = 1,
  kFirstVoice = 2,
  kVoice = 3,
  kAllLinksDown = 4,
  kNoProxyLeft = 5,
  kProxyListRequested = 6,
};

/// News of the media links; always delivered on the host's task thread.
struct ETMediaLinkEvent : ETSessEvent {
  static constexpr uint32_t kCode = 7010;
  MediaLinkNews news = MediaLinkNews::kTcpLoggedIn;
  explicit ETMediaLinkEvent(MediaLinkNews what = MediaLinkNews::kTcpLoggedIn) : ETSessEvent(kCode), news(what) {}
};

}  // namespace protocol::session
