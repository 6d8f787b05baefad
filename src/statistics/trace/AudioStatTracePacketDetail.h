#pragma once

#include "statistics/trace/PacketTraceBook.h"

class AudioHandler;
class AudioStatManager;

/// The channel's trace of plain voice packets, read each minute by the packet-loss and detail reports.
///
/// Made by the statistics manager, which destroys it before the signal table; subscribed from construction to
/// destruction.
class AudioStatTracePacketDetail final : public PacketTraceBook {
 public:
  AudioStatTracePacketDetail(AudioHandler* handler, AudioStatManager* manager);
  ~AudioStatTracePacketDetail() override;

 private:
  AudioEventSignalTable* m_pSignals;
};
