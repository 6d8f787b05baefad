#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audiosdk/SessRequest.h"

namespace protocol::session {

/// What the host asks of a channel, through `IVoxtra::handleRequest`. The module reads it during the call only.
/// Types it does not know are ignored.
struct HostRequest {
  uint32_t type = 0;

  virtual ~HostRequest() = default;

 protected:
  explicit HostRequest(uint32_t requestType) : type(requestType) {}
  HostRequest(const HostRequest&) = default;
  HostRequest& operator=(const HostRequest&) = default;
};

/// A whole packed packet to send over the media links.
struct HostRequestSendPacket : HostRequest {
  static constexpr uint32_t kType = 104;
  uint32_t unused = 0;
  std::string packet;
  HostRequestSendPacket() : HostRequest(kType) {}
};

/// Channel text; ignored unless `mustBeZero` is 0.
struct HostRequestSendText : HostRequest {
  static constexpr uint32_t kType = 1003;
  uint32_t mustBeZero = 0;
  std::string text;  ///< A packed text-chat record.
  HostRequestSendText() : HostRequest(kType) {}
};

/// Start the round-trip statistics afresh.
struct HostRequestResetRtt : HostRequest {
  static constexpr uint32_t kType = 1004;
  HostRequestResetRtt() : HostRequest(kType) {}
};

/// Voice broadcasts go to these users from now on.
struct HostRequestBroadcastReceivers : HostRequest {
  static constexpr uint32_t kType = 1015;
  std::vector<uint32_t> receivers;
  HostRequestBroadcastReceivers() : HostRequest(kType) {}
};

/// Voice broadcasts go to nobody any more.
struct HostRequestNoBroadcastReceivers : HostRequest {
  static constexpr uint32_t kType = 1016;
  HostRequestNoBroadcastReceivers() : HostRequest(kType) {}
};

/// Text for the given receivers.
struct HostRequestBroadcastText : HostRequest {
  static constexpr uint32_t kType = 1017;
  std::string firstText, secondText;
  uint32_t firstValue = 0, secondValue = 0;
  std::vector<uint32_t> receivers;
  HostRequestBroadcastText() : HostRequest(kType) {}
};

/// How often a UDP link says it is alive, and how long it may hear nothing.
struct HostRequestUdpLinkTimeouts : HostRequest {
  static constexpr uint32_t kType = 1021;
  uint32_t keepAliveMs = 0, noDataTimeoutMs = 0;
  HostRequestUdpLinkTimeouts() : HostRequest(kType) {}
};

/// A whole packed packet to handle as if it had arrived.
struct HostRequestInjectPacket : HostRequest {
  static constexpr uint32_t kType = 3000;
  uint32_t unused = 0;
  std::string packet;
  HostRequestInjectPacket() : HostRequest(kType) {}
};

/// The users whose voice goes by the video path.
struct HostRequestVideoPublishers : HostRequest {
  static constexpr uint32_t kType = 6000;
  std::vector<uint32_t> publishers;
  HostRequestVideoPublishers() : HostRequest(kType) {}
};

/// Whether the own user publishes video.
struct HostRequestVideoPublishing : HostRequest {
  static constexpr uint32_t kType = 6001;
  uint8_t publishing = 0;
  HostRequestVideoPublishing() : HostRequest(kType) {}
};

/// Voice that the video path gives back for playing.
struct HostRequestVoiceFromVideo : HostRequest {
  static constexpr uint32_t kType = 6003;
  uint32_t uid = 0, time = 0, pid = 0, codecType = 0;
  uint8_t firstByte = 0;
  uint8_t split = 0;  ///< 0 whole packets, 1 codec frames.
  std::vector<VideoVoiceFrame> frames;
  HostRequestVoiceFromVideo() : HostRequest(kType) {}
};

enum class UserQueryKind : uint16_t { kJitterTime = 0, kUserInfo = 1 };

/// Ask the audio engine about a user; the answer comes back as a request to the host.
struct HostRequestUserQuery : HostRequest {
  static constexpr uint32_t kType = 6004;
  uint32_t uid = 0;
  UserQueryKind kind = UserQueryKind::kJitterTime;
  HostRequestUserQuery() : HostRequest(kType) {}
};

}  // namespace protocol::session
