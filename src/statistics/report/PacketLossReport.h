#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/AudioEventSignalTable.h"
#include "protocol/StatisticsLoss.h"

class FrameTraceBook;
class PacketTraceBook;
class StatChannel;

/// One speaker's losses of one kind (packets or frames), with the lengths of their runs.
struct LossRunStat {
  static constexpr uint32_t kMaxRun = 40;

  uint32_t totalCount = 0, lostCount = 0, lossAfterPlayCount = 0;
  uint32_t lastPlaySeq = 0, lastLossSeq = 0, curLossRun = 0;
  uint32_t codecType = 0;
  uint32_t reserved = 0;
  /// Run length minus 1 -> runs.
  std::map<uint32_t, uint32_t> lossRunHist;

  /// Counts the run in progress, if any, as ended.
  void closeRun();
};

/// Loss runs of the received voice, the late losses of the traced minutes, parity and low-bit-rate traffic and the
/// peers' round trips, sent every fifteen minutes and once more at the end.
///
/// Threads: the task thread, except the parity-sent count, which the sender thread bumps.
class PacketLossReport : public AudioEventSubscriber {
 public:
  /// The channel and the two traces outlive this; the traces run before it on each tick.
  PacketLossReport(StatChannel& channel, const PacketTraceBook& packets, const FrameTraceBook& frames);

  /// Connects play, frame play, loss, frame loss, discard, clip, peer RTT, tick, parity received and sent, receive
  /// and frames sent.
  void subscribe(AudioEventSignalTable& signals) override;

  /// Sends what the period gathered so far; for the end of the channel.
  void sendPartialPeriod();

  void onPlayPacket(const AudioEventMessage_PlayPacket& message);
  void onPlayFrame(const AudioEventMessage_PlayFrame& message);
  void onLossPacket(const AudioEventMessage_LossPacket& message);
  void onLossFrame(const AudioEventMessage_PlayOrLoss& message);
  void onAudioClip(const AudioEventMessage_AudioClip& message);
  void onRttJitterCal(const AudioEventMessage_RttJitterCal& message);
  void onTimeOut(const AudioEventMessage_TimeOut& message);
  void onFecReceive(const AudioEventMessage_FECReceive& message);
  void onFecSent(const AudioEventMessage_FECSent& message);
  void onReceivePacket(const AudioEventMessage_ReceivePacket& message);
  void onSendFrame(const AudioStatMsg_SendFrame& message);

 private:
  using LossMap = std::map<uint32_t, LossRunStat>;

  void countLoss(LossRunStat& stat, uint32_t seq, uint32_t step);
  void collectPacketTrace();
  void collectFrameTrace();
  void collectLossDistr();
  void collectRttJitter();
  void sendAudioStat();
  void resetStat();
  static void snapshot(LossMap& losses, std::vector<uint32_t>& out);

  StatChannel& m_channel;
  const PacketTraceBook& m_packetTrace;
  const FrameTraceBook& m_frameTrace;
  LossMap m_packetLoss;
  LossMap m_frameLoss;
  protocol::session::PPkgLossDistr2 m_pkgLossDistr;
  protocol::session::PPkgLossStat3 m_pkgLossStat;
  protocol::session::PPkgLossStat3_frame m_frameLossStat;
  protocol::session::PPkgFecStat m_fecStat;
  protocol::session::PFrameLBRStat m_lbrStat;
  /// Per speaker: RTT in the low 16 bits, jitter time in the high 16.
  std::map<uint32_t, std::vector<uint32_t>> m_rttSamples;
};
