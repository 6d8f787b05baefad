#pragma once

#include <cstdint>
#include <tuple>

#include "platform/tav/Marshallable.h"
#include "protocol/Uri.h"

// Voice counts that a UDP media link and its proxy exchange. Each form extends the one before it; only the proxy's
// notice and the two that the client sends have URIs of their own.

namespace protocol::session {

/// From the proxy: how many packets it has sent to this client. The client's forms below put their own count here.
struct PNotifyVoicePkgNum : tav::Record<PNotifyVoicePkgNum> {
  static constexpr uint32_t kUri = sessionUri(860);
  uint32_t linkSendCount = 0;
  uint32_t uid = 0;  ///< Unused in the proxy's notice.
  static auto fields(auto& self) { return std::tie(self.linkSendCount, self.uid); }
};

/// Voice played and lost in the past minute, and sent since login.
struct PNotifyVoicePkgNum2 : tav::Record<PNotifyVoicePkgNum2, PNotifyVoicePkgNum> {
  uint32_t playVoiceNum = 0, lossVoiceNum = 0, voiceSendNum = 0;
  static auto fields(auto& self) {
    return std::tuple_cat(PNotifyVoicePkgNum::fields(self),
                          std::tie(self.playVoiceNum, self.lossVoiceNum, self.voiceSendNum));
  }
};

/// And the frames of split voice.
struct PNotifyVoicePkgNum3 : tav::Record<PNotifyVoicePkgNum3, PNotifyVoicePkgNum2> {
  uint32_t playFrameNum = 0, lossFrameNum = 0, discardFrameNum = 0;
  static auto fields(auto& self) {
    return std::tuple_cat(PNotifyVoicePkgNum2::fields(self),
                          std::tie(self.playFrameNum, self.lossFrameNum, self.discardFrameNum));
  }
};

/// The minute's counts of plain voice.
struct PNotifyVoicePkgNum4 : tav::Record<PNotifyVoicePkgNum4, PNotifyVoicePkgNum2> {
  static constexpr uint32_t kUri = sessionUri(867);
  bool otherVideoPublisher = false;
  static auto fields(auto& self) {
    return std::tuple_cat(PNotifyVoicePkgNum2::fields(self), std::tie(self.otherVideoPublisher));
  }
};

/// The minute's counts of split voice.
struct PNotifyVoicePkgNum5 : tav::Record<PNotifyVoicePkgNum5, PNotifyVoicePkgNum3> {
  static constexpr uint32_t kUri = sessionUri(868);
  bool otherVideoPublisher = false;
  static auto fields(auto& self) {
    return std::tuple_cat(PNotifyVoicePkgNum3::fields(self), std::tie(self.otherVideoPublisher));
  }
};

/// The client's answer to the proxy's notice: what the proxy sent since the last one, and what arrived.
struct PNotifyVoicePkgLoss : tav::Record<PNotifyVoicePkgLoss> {
  static constexpr uint32_t kUri = sessionUri(861);
  uint32_t svrSentCount = 0, clientRecvCount = 0;
  uint32_t time = 0;  ///< Milliseconds of the local clock.
  uint32_t uid = 0;
  static auto fields(auto& self) { return std::tie(self.svrSentCount, self.clientRecvCount, self.time, self.uid); }
};

}  // namespace protocol::session
