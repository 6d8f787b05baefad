#pragma once

#include "foundation/AudioEventSignalTable.h"
#include "statistics/trace/PacketFrameCounters.h"

/// Counts the channel's plays, losses and sends, never resetting.
///
/// Threads: sends are counted on the sender thread, the rest on the task thread; `getCounters` may run anywhere.
class PacketFrameTally : public AudioEventSubscriber {
 public:
  /// Connects, in this order: packet played, packet lost, frame played, frame lost, frame discarded, packet sent.
  void subscribe(AudioEventSignalTable& signals) override;

  /// A snapshot; each counter is read whole, the eight not at one instant.
  PacketFrameCounters getCounters() const { return m_counters; }

  void onPlayPacket(const AudioEventMessage_PlayPacket& /*message*/) { ++m_counters.playedPackets; }
  void onLossPacket(const AudioEventMessage_LossPacket& message);
  void onPlayFrame(const AudioEventMessage_PlayFrame& message);
  void onLossFrame(const AudioEventMessage_LossFrame& message);
  void onDiscardFrame(const AudioEventMessage_DiscardFrame& message);
  void onSendPacket(const AudioEventMessage_SendPacket& /*message*/) { ++m_counters.sentPackets; }

 private:
  PacketFrameCounters m_counters;
};
