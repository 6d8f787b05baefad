#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <tuple>

#include "platform/tav/Marshallable.h"
#include "protocol/StatisticsDetail.h"
#include "protocol/StatisticsTracking.h"
#include "protocol/Uri.h"

// What the user trace keeps of abnormal minutes across sessions, and the texts it sends to the server.

namespace protocol::session {

/// One abnormal minute, as the abnormal-records file stores it.
struct AbnormalRecord : tav::Record<AbnormalRecord> {
  uint64_t timestamp = 0;  ///< Seconds since 1970 when it was kept.
  uint32_t sid = 0;
  uint32_t abnormalTimes = 0;
  uint32_t duration = 0;  ///< Seconds since the record before it, or since the trace began.
  uint32_t rtt = 0;       ///< To the proxy, in milliseconds.
  bool isDoubleLink = false, isCompactAudio = false, isMultiResend = false;
  PAudioMediaLinkStat mediaLinkStat;
  MediaProtoTracking tracking;  ///< The minute's counts.
  std::u16string proxyIpDNS;    ///< The host's proxy setting, empty without one.

  static auto fields(auto& self) {
    return std::tie(self.timestamp, self.sid, self.abnormalTimes, self.duration, self.rtt, self.isDoubleLink,
                    self.isCompactAudio, self.isMultiResend, self.mediaLinkStat, self.tracking, self.proxyIpDNS);
  }
};

/// The record as the user trace writes it for the server. Whatever a file held, this only writes text.
std::ostream& operator<<(std::ostream& out, const AbnormalRecord& record);

/// A trace text for the server, at most 65535 bytes.
struct PClientMediaTraceInfo : tav::Record<PClientMediaTraceInfo> {
  static constexpr uint32_t kUri = sessionUri(910);
  static constexpr uint16_t kText = 1;
  uint16_t type = kText;
  uint32_t uid = 0;
  std::string text;

  static auto fields(auto& self) { return std::tie(self.uid, self.type, self.text); }
};

}  // namespace protocol::session
