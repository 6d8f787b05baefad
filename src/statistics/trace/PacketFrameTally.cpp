/*
 * Turns each play, loss, discard and send event into an increment of a running counter, with a
 * second counter for frames whose packet is known.
 */
#include "statistics/trace/PacketFrameTally.h"

void PacketFrameTally::subscribe(AudioEventSignalTable& signals) {
  signals.connect(this, &PacketFrameTally::onPlayPacket);
  signals.connect(this, &PacketFrameTally::onLossPacket);
  signals.connect(this, &PacketFrameTally::onPlayFrame);
  signals.connect(this, &PacketFrameTally::onLossFrame);
  signals.connect(this, &PacketFrameTally::onDiscardFrame);
  signals.connect(this, &PacketFrameTally::onSendPacket);
}

void PacketFrameTally::onLossPacket(const AudioEventMessage_LossPacket& message) {
  if (message.flag == 0) ++m_counters.lostPackets;
}

void PacketFrameTally::onPlayFrame(const AudioEventMessage_PlayFrame& message) {
  ++m_counters.playedFrames;
  if (message.packetSeq > 0) ++m_counters.playedFramesOfKnownPacket;
}

void PacketFrameTally::onLossFrame(const AudioEventMessage_LossFrame& message) {
  ++m_counters.lostFrames;
  // `found` is tested here, whereas plays and discards take a packet number of 0 as unknown.
  if (message.found) ++m_counters.lostFramesOfKnownPacket;
}

void PacketFrameTally::onDiscardFrame(const AudioEventMessage_DiscardFrame& message) {
  ++m_counters.discardedFrames;
  // Shares this counter with losses, so it can exceed lostFrames.
  if (message.packetSeq > 0) ++m_counters.lostFramesOfKnownPacket;
}
