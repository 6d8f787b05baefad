#pragma once

#include <cstdint>
#include <map>

#include "protocol/StatisticsTrace.h"
#include "statistics/trace/DetailTraceBook.h"

/// One speaker's plain packets by sequence number.
using PacketTraces = std::map<uint32_t, protocol::session::PacketTrace>;

/// The life of every plain voice packet received: its arrivals, the resend requests that named it, and whether it
/// was played or lost. Once a minute the packets up to the mark taken ten seconds earlier settle into the minute.
///
/// Threads: the task thread, through the signals it subscribes to.
class PacketTraceBook : public DetailTraceBook<PacketTraces, uint32_t> {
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
  protocol::session::PacketTrace& traceOf(uint32_t uid, uint32_t seq) { return entryOf(userOf(uid), seq, kMaxPackets); }

  void takeMarks() override;
  void computeMinute() override;
};
