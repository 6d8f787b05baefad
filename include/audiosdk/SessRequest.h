#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "audiosdk/UserInfoBlock.h"

namespace tav {
struct Marshallable;
}

namespace protocol::session {

/// What the module asks of the host, through `IAudioSessionHost::request`. A request lives only during the call: the
/// host copies what it keeps, and never keeps a record pointer. `code` tells the type.
struct SessRequest {
  uint32_t code = 0;

  virtual ~SessRequest() = default;

 protected:
  explicit SessRequest(uint32_t requestCode) : code(requestCode) {}
  SessRequest(const SessRequest&) = default;
  SessRequest& operator=(const SessRequest&) = default;
};

/// Carry the record under its URI to the server.
struct SessRequestSend : SessRequest {
  static constexpr uint32_t kCode = 100;
  uint32_t uri = 0;
  const tav::Marshallable* record = nullptr;
  SessRequestSend() : SessRequest(kCode) {}
};

/// Carry a whole packed packet, URI included, to the server.
struct SessRequestSendText : SessRequest {
  static constexpr uint32_t kCode = 101;
  std::string text;
  SessRequestSendText() : SessRequest(kCode) {}
};

/// Carry the record to the given receivers of the channel.
struct SessRequestSendTo : SessRequest {
  static constexpr uint32_t kCode = 102;
  uint32_t uri = 0;
  const tav::Marshallable* record = nullptr;
  uint32_t uid = 0, sid = 0;
  uint8_t flag = 0;
  std::vector<uint32_t> receivers;
  SessRequestSendTo() : SessRequest(kCode) {}
};

/// The recorder's address in the channel data has changed.
struct SessRequestRecorderChanged : SessRequest {
  static constexpr uint32_t kCode = 1033;
  SessRequestRecorderChanged() : SessRequest(kCode) {}
};

/// The packed body of a broadcast text that arrived.
struct SessRequestBroadcastText : SessRequest {
  static constexpr uint32_t kCode = 3001;
  std::string body;
  SessRequestBroadcastText() : SessRequest(kCode) {}
};

/// The packed body of a chat text that arrived.
struct SessRequestChatText : SessRequest {
  static constexpr uint32_t kCode = 3002;
  std::string body;
  SessRequestChatText() : SessRequest(kCode) {}
};

/// One frame, or one whole packet, of voice that goes by the video path.
struct VideoVoiceFrame {
  uint32_t seq = 0;
  uint8_t flag = 0;
  std::string data;
  std::string extra;  ///< Left empty.
};

/// Voice of a video publisher, or the own voice while publishing video.
struct SessRequestVideoVoice : SessRequest {
  static constexpr uint32_t kCode = 6002;
  uint32_t uid = 0, time = 0, pid = 0, codecType = 0;
  uint8_t firstByte = 0;
  uint8_t split = 0;  ///< 0 whole packets, 1 codec frames.
  std::vector<VideoVoiceFrame> frames;
  std::string extra;  ///< Left empty.
  SessRequestVideoVoice() : SessRequest(kCode) {}
};

/// The answer to a jitter query.
struct SessRequestJitterTime : SessRequest {
  static constexpr uint32_t kCode = 6005;
  uint32_t uid = 0, jitterTime = 0, reserved1 = 0, reserved2 = 0;
  std::string extra;  ///< Left empty.
  SessRequestJitterTime() : SessRequest(kCode) {}
};

/// The answer to a user-info query, as the audio engine filled it.
struct SessRequestUserInfo : SessRequest {
  static constexpr uint32_t kCode = 6006;
  uint32_t uid = 0;
  UserInfoBlock info;
  SessRequestUserInfo() : SessRequest(kCode) {}
};

}  // namespace protocol::session
