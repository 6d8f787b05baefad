#pragma once

#include <cstdint>
#include <deque>
#include <string>

#include "protocol/StatisticsUserTrace.h"

using AbnormalRecords = std::deque<protocol::session::AbnormalRecord>;

/// How the channel stood when an abnormal minute was kept.
struct AbnormalContext {
  uint32_t rtt = 0;
  bool isDoubleLink = false, isCompactAudio = false, isMultiResend = false;
  std::u16string proxyIpDNS;  ///< Empty without a proxy.
};

/// The abnormal minutes kept so far, oldest first, and the one being filled. Task thread only.
class AbnormalRecordList {
 public:
  /// So many are kept of this session's; the file may have brought more, which then give way one by one.
  static constexpr size_t kKept = 40;

  /// `now` in seconds since 1970: the first record's duration counts from it.
  explicit AbnormalRecordList(int64_t now);

  /// Starts the record being filled.
  void begin(int64_t now, uint32_t sid);
  /// Records that earlier sessions kept go before any of this one's.
  void adopt(AbnormalRecords older);

  /// Counts an abnormal minute into the record being filled.
  void markAbnormal(const MediaProtoTracking& minute, const protocol::session::PAudioMediaLinkStat& links);
  /// Keeps the record being filled if it counted an abnormal minute, and starts the next. True when one was kept.
  bool pushCurrent(int64_t now, AbnormalContext context);
  /// Whether the record being filled has counted an abnormal minute.
  bool hasPending() const { return m_current.abnormalTimes != 0; }

  const AbnormalRecords& records() const { return m_records; }
  void clear() { m_records.clear(); }

 private:
  AbnormalRecords m_records;
  protocol::session::AbnormalRecord m_current;
  int64_t m_lastPushTime;
};
