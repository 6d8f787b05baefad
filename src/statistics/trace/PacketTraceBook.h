#pragma once

#include <cstdint>
#include <map>

#include "protocol/StatisticsTrace.h"
#include "statistics/trace/DetailTraceBook.h"
#include "statistics/trace/NodeStock.h"
#include "statistics/trace/RecentTimes.h"
#include "statistics/trace/SeqRing.h"

/// One speaker's plain packets by sequence number.
using PacketTraces = std::map<uint32_t, protocol::session::PacketTrace>;

/// A plain packet's trace while it is live, with its lists in place.
struct LivePacketTrace {
  uint32_t playTime = 0, lossTime = 0;
  RecentTimes resendTimes, recvTimes;
  uint8_t recvMasterBits = 0, recvPlainBits = 0, state = 0;
  uint16_t jitterTime = 0, firstEngineValue = 0;
};

/// One speaker's live packets, two sequence numbers apart as they come.
using LivePacketTraces = SeqRing<LivePacketTrace, 2>;

/// The life of every plain voice packet received: its arrivals, the resend requests that named it, and whether it
/// was played or lost. Once a minute the packets up to the mark taken ten seconds earlier settle into the minute.
///
/// Threads: the task thread, through the signals it subscribes to.
class PacketTraceBook : public DetailTraceBook<LivePacketTraces, PacketTraces, uint32_t> {
 public:
  static constexpr size_t kMaxPackets = 1500;

  /// Connects, in this order: play, loss, receive, resend request, tick.
  void subscribe(AudioEventSignalTable& signals) override;

  void onPlayPacket(const AudioEventMessage_PlayPacket& message);
  void onLossPacket(const AudioEventMessage_LossPacket& message);
  void onReceivePacket(const AudioEventMessage_ReceivePacket_O& message);
  void onRequestResend(const AudioEventMessage_RequestResend_O& message);
  void onTimeOut(const AudioEventMessage_TimeOut& message) { onTick(message.tick); }

 private:
  LivePacketTrace& traceOf(uint32_t uid, uint32_t seq) { return entryOf(userOf(uid), seq, kMaxPackets); }

  void takeMarks() override;
  void computeMinute() override;
  void forgetMinute() override;

  // The nodes of the minute that was forgotten, for the next one: a minute's worth at most.
  NodeStock<PacketTraces> m_sparePackets{kMaxPackets};
};
