/*
 * Gathers a session's abnormal minutes in one working record and moves it to the kept list on
 * request. Marking replaces the working record's snapshots and raises its count; pushing stamps
 * context and time, appends a copy and zeroes the count.
 */
#include "statistics/trace/AbnormalRecordList.h"

#include <iterator>

#include "foundation/LogRecord.h"

AbnormalRecordList::AbnormalRecordList(int64_t now) : m_lastPushTime(now) {}

void AbnormalRecordList::begin(int64_t now, uint32_t sid) {
  m_current.timestamp = static_cast<uint64_t>(now);
  m_current.abnormalTimes = 0;
  m_current.sid = sid;
}

void AbnormalRecordList::adopt(AbnormalRecords older) {
  m_records.insert(m_records.begin(), std::make_move_iterator(older.begin()), std::make_move_iterator(older.end()));
}

void AbnormalRecordList::markAbnormal(const MediaProtoTracking& minute,
                                      const protocol::session::PAudioMediaLinkStat& links) {
  ++m_current.abnormalTimes;
  m_current.tracking = minute;
  m_current.mediaLinkStat = links;
}

bool AbnormalRecordList::pushCurrent(int64_t now, AbnormalContext context) {
  if (m_current.abnormalTimes == 0) return false;
  // One goes for each that comes, so an adopted list of 45 stays at 45.
  if (m_records.size() >= kKept) m_records.pop_front();
  m_current.isDoubleLink = context.isDoubleLink;
  m_current.isMultiResend = context.isMultiResend;
  m_current.isCompactAudio = context.isCompactAudio;
  m_current.rtt = context.rtt;
  m_current.proxyIpDNS = std::move(context.proxyIpDNS);
  m_current.timestamp = static_cast<uint64_t>(now);
  // Counts from the last kept record, quiet calls included: made at 1000 and first kept at 1180,
  // it is 180.
  m_current.duration = static_cast<uint32_t>(now - m_lastPushTime);
  m_records.push_back(m_current);
  m_current.abnormalTimes = 0;
  m_lastPushTime = now;
  LOG_RECORD("AudioUserTrace::pushCurrentAbnormalStatus") << "One abnormal record is saved";
  return true;
}
