#pragma once

#include <cstdint>
#include <string>

namespace protocol::session {

/// What the host tells a channel about its life, through `IVoxtra::onSessionEvent`. The module reads it during the
/// call only. Codes it does not know are ignored.
struct SessionEvent {
  uint32_t code = 0;

  virtual ~SessionEvent() = default;

 protected:
  explicit SessionEvent(uint32_t eventCode) : code(eventCode) {}
  SessionEvent(const SessionEvent&) = default;
  SessionEvent& operator=(const SessionEvent&) = default;
};

/// An audio clip was played.
struct SessionEventAudioClip : SessionEvent {
  static constexpr uint32_t kCode = 7003;
  SessionEventAudioClip() : SessionEvent(kCode) {}
};

/// Whether the own voice may be sent.
struct SessionEventCanSendVoice : SessionEvent {
  static constexpr uint32_t kCode = 7004;
  uint8_t canSend = 1;
  SessionEventCanSendVoice() : SessionEvent(kCode) {}
};

/// Choose the media proxies as a big channel does.
struct SessionEventBigChannelSelect : SessionEvent {
  static constexpr uint32_t kCode = 7007;
  SessionEventBigChannelSelect() : SessionEvent(kCode) {}
};

/// Whether channel text goes in text mode.
struct SessionEventTextMode : SessionEvent {
  static constexpr uint32_t kCode = 7008;
  uint8_t textMode = 0;
  SessionEventTextMode() : SessionEvent(kCode) {}
};

/// The channel known by its alias `asid` is really `sid`.
struct SessionEventRebind : SessionEvent {
  static constexpr uint32_t kCode = 8000;
  uint32_t sid = 0, asid = 0;
  SessionEventRebind() : SessionEvent(kCode) {}
};

/// The user has joined the channel. The cookie and the password are secrets: the module keeps them in the user info
/// and logs neither.
struct SessionEventJoined : SessionEvent {
  static constexpr uint32_t kCode = 8002;
  uint32_t sid = 0;
  uint32_t reserved = 0;  ///< Not read.
  uint32_t pid = 0, uid = 0, ispType = 0;
  std::string cookie;
  uint32_t loginStamp = 0;
  std::string password;
  SessionEventJoined() : SessionEvent(kCode) {}
};

/// Leave the channel: the links close and the voice stops. The session object stays until it is released.
struct SessionEventClose : SessionEvent {
  static constexpr uint32_t kCode = 8003;
  SessionEventClose() : SessionEvent(kCode) {}
};

/// The user moved to another sub-channel.
struct SessionEventSubChannel : SessionEvent {
  static constexpr uint32_t kCode = 8005;
  uint32_t sid = 0, oldPid = 0, newPid = 0;
  SessionEventSubChannel() : SessionEvent(kCode) {}
};

/// Measure the round trip to the other speakers.
struct SessionEventPeerPing : SessionEvent {
  static constexpr uint32_t kCode = 14002;
  SessionEventPeerPing() : SessionEvent(kCode) {}
};

}  // namespace protocol::session
