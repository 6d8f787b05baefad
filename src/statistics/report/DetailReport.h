#pragma once

#include <cstdint>

#include "foundation/AudioEventSignalTable.h"
#include "protocol/StatisticsDetail.h"

class FrameTraceBook;
class PacketTraceBook;
class StatChannel;

/// The minute reports that the server chooses with its upload level: the zipped packet and frame traces, the resend
/// report, the jitter buffers' figures, the state of the media links and the jitter discards. Whatever the level, it
/// also judges each minute's receive counters and reports the minutes in which voice came but was not played.
///
/// Threads: the task thread only.
class DetailReport : public AudioEventSubscriber {
 public:
  enum UploadBit : uint32_t {
    kTraces = 0x01,
    kResends = 0x02,
    kJitterLengths = 0x04,
    kJitterPrefetch = 0x08,
    kMediaLinks = 0x10,
    kJitterDiscards = 0x20,
  };

  /// Received packets in a minute between these bounds, both excluded, make it worth judging.
  static constexpr uint32_t kMinJudgedPackets = 400;
  static constexpr uint32_t kMaxJudgedPackets = 6000;

  /// The channel and the traces outlive this; the traces compute each minute before this reads it.
  DetailReport(StatChannel& channel, const PacketTraceBook& packets, const FrameTraceBook& frames,
               uint32_t uploadLevel);

  /// Connects what the level asks for, and always the minute's receive counters.
  void subscribe(AudioEventSignalTable& signals) override;
  /// Disconnects what the level had connected, and the minute's receive counters.
  void unsubscribe(AudioEventSignalTable& signals) override;

  /// Resubscribes to `signals` for the new level.
  void setStatUploadLevel(uint32_t level, AudioEventSignalTable& signals);
  uint32_t getAbnormalMinutes() const { return m_abnormalMinutes; }

  void onJitterBufferAdjust(const AudioEventMessage_JitterBufferAdjust& message);
  void onJitterBufferLen(const AudioEventMessage_JitterBufferLen& message);
  void onCalJitterBufferPrefetch(const AudioEventMessage_CalJitterBufferPrefetch& message);
  void onCtrlJitterAdjust(const AudioEventMessage_CtrlJitterAdjust& message);
  void onTimeOut(const AudioEventMessage_TimeOut& message);
  void on1MinRecvVoiceCounters(const AudioEventMessage_1MinRecvVoiceCounters& message);

 private:
  void fillIdentity();
  void fillPacketTrace();
  void fillFrameTrace();
  void sendResendStat();
  void sendMediaLinkStat();
  void sendJitterDiscardStat();
  void clearCollections();
  bool isAbnormal(const protocol::session::PRecvAudioPktProcessStat& counters);

  StatChannel& m_channel;
  const PacketTraceBook& m_packetTrace;
  const FrameTraceBook& m_frameTrace;
  uint32_t m_uploadLevel;
  protocol::session::PAudioStat m_resendStat;
  protocol::session::PAudioSplitResendStat m_splitResendStat;
  protocol::session::PAudioDetailTraceZip m_packetTraceZip;
  protocol::session::PAudioDetailTraceFrameZip m_frameTraceZip;
  protocol::session::PAudioJitterBufferStat m_jitterStat;
  protocol::session::PAudioMediaLinkStat m_linkStat;
  protocol::session::PAudioJitterBufferDiscardStat m_discardStat;
  uint32_t m_abnormalMinutes = 0;
};
