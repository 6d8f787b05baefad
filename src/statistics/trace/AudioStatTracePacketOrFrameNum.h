#pragma once

#include "statistics/trace/PacketFrameTally.h"

class AudioHandler;
class AudioStatManager;

/// Counts plays, losses and sends of the channel for the property queries, the UDP-link report and the user trace.
///
/// Made by the statistics manager, which destroys it before the signal table; subscribed from construction to
/// destruction.
class AudioStatTracePacketOrFrameNum final : public PacketFrameTally {
 public:
  AudioStatTracePacketOrFrameNum(AudioHandler* handler, AudioStatManager* manager);
  ~AudioStatTracePacketOrFrameNum() override;

 private:
  AudioEventSignalTable* m_pSignals;
};
