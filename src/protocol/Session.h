#pragma once

// What the session server says to a channel beside voice and proxies: whether the user may speak, how voice is
// acknowledged, and the key/value settings of the voice path.

#include <cstdint>
#include <map>
#include <tuple>

#include "platform/tav/Marshallable.h"
#include "protocol/Uri.h"

namespace protocol::session {

/// Whether the user may speak in the channel.
struct PCanSpeak : tav::Record<PCanSpeak> {
  static constexpr uint32_t kUri = sessionUri(13610);
  bool canSpeak = false;
  static auto fields(auto& self) { return std::tie(self.canSpeak); }
};

/// Switches the proxy's acknowledgement of voice packets on or off.
struct PVoiceAckParams : tav::Record<PVoiceAckParams> {
  static constexpr uint32_t kUri = sessionUri(316);
  static constexpr uint16_t kAckOn = 1;
  uint16_t flag = 0;
  uint16_t rttThreshold = 0;  // ms
  static auto fields(auto& self) { return std::tie(self.flag, self.rttThreshold); }
};

/// Confirms PVoiceAckParams with the flag as it came.
struct PVoiceAckParamsRes : tav::Record<PVoiceAckParamsRes> {
  static constexpr uint32_t kUri = sessionUri(317);
  uint32_t uid = 0;
  uint16_t flag = 0;
  static auto fields(auto& self) { return std::tie(self.uid, self.flag); }
};

/// The keys of PMediaParam that the module knows.
enum class MediaParamKey : uint16_t {
  kMediaTransStyle = 0x180,
  kAssembleFrameNum = 0x13a,
  kAssembleQualityFrameNum = 0x13b,  // SIT_ASSEMBLEQUALITYFRAMENUM
  kFrameTransMode = 0x13c,           // SIT_FRAMETRANSMODE
  kCriticalFrameThreshold = 0x13d,   // SIT_CRITICALFRAMETHRESHOLD
  kShortFrameHeader = 0x1001,
  kBigChannel = 0x1002,
  kFecParam = 0x1003,
  kLbrOffset = 0x1008,
  kLbrLevel = 0x1009,
  kJitterSwitchFlags = 0x1013,
  kStatUploadLevel = 0x1014,
  kUserTrace = 0x1015,
  kLowLostParams = 0x1017,
  kPrefetchCount = 0x1018,
  kSendPktIntervalNum = 0x1019,
};

/// The server's settings of the voice path. A key that comes twice keeps its first value.
struct PMediaParam : tav::Record<PMediaParam> {
  static constexpr uint32_t kUri = sessionUri(14001);
  // Carried, not read.
  uint32_t reserved1 = 0, reserved2 = 0;
  std::map<uint16_t, uint32_t> params;
  static auto fields(auto& self) { return std::tie(self.reserved1, self.reserved2, self.params); }
};

}  // namespace protocol::session
