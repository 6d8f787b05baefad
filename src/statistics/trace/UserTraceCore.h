#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "protocol/StatisticsTracking.h"
#include "statistics/trace/AbnormalRecordFile.h"
#include "statistics/trace/AbnormalRecordList.h"
#include "statistics/trace/SessionTraceInfo.h"
#include "statistics/trace/TrackingMinute.h"

struct AudioEventMessage_FuncCallCouters;
struct AudioEventMessage_SignalMsg;
class UserTraceChannel;

/// The user trace without the channel: the live counts, the minute's judgement, the abnormal records and their file,
/// and the texts for the server while the trace is switched on. Task thread only, except that the voice path bumps
/// the live block's counters on its own threads, and that `flush` runs on the thread that stops the statistics.
class UserTraceCore {
 public:
  /// The channel outlives this, and names the folder of the file at each read and write.
  explicit UserTraceCore(UserTraceChannel& channel);

  /// The live block, which the voice path counts into.
  MediaProtoTracking& getMediaProtoTracking() { return m_live; }

  /// Starts the first record and reads what earlier sessions left in the file.
  void init(uint32_t sid);
  /// Keeps the record being filled and rewrites the file; the list is empty afterwards.
  void flush();

  /// 0 switches the texts for the server off; any other value sends everything kept at once.
  void setUserTrace(uint32_t value);
  uint32_t getUserTrace() const { return m_userTrace; }

  void onMinute();
  void onJitterSample(uint32_t jitterMs) { TrackingMinute::addJitterSample(m_live.jitterBufferLenStat, jitterMs); }
  void onUdpDownLink(uint32_t svrSentCount, uint32_t clientRecvCount);
  void onSignalMsg(const AudioEventMessage_SignalMsg& message) { m_sessionInfo.keep(message); }
  void onMasterConnected(uint32_t proxyIp);
  void onCallFlowCounters(const AudioEventMessage_FuncCallCouters& counters);

  const AbnormalRecords& records() const { return m_records.records(); }

 private:
  MediaProtoTracking collectMinute();
  void checkAbnormal(const MediaProtoTracking& minute);
  void pushCurrentAbnormalStatus();
  /// False when the channel could not take the text.
  bool sendTraceText(std::string_view text);
  bool sendSessionInfo();
  void sendAllTraceInfos();
  void sendWaitingTraceInfos();

  UserTraceChannel& m_channel;
  MediaProtoTracking m_live;
  TrackingMinute m_minute;
  AbnormalRecordList m_records;
  SessionTraceInfo m_sessionInfo;
  std::set<uint32_t> m_reportedProxies;
  /// The text of everything kept, made while no link could carry it: the one text with the records of earlier
  /// sessions. It goes with the next master login or minute; a newer one replaces it.
  std::string m_waitingTraceInfos;
  uint32_t m_userTrace = 0;
};
