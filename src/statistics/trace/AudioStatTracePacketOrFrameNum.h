#pragma once

#include "foundation/AudioEventSignalTable.h"
#include "statistics/trace/PacketFrameCounters.h"

class AudioHandler;
class AudioStatManager;

/// Counts plays, losses and sends of the channel for the property queries and the UDP-link report.
class AudioStatTracePacketOrFrameNum final : public AudioEventSubscriber {
 public:
  AudioStatTracePacketOrFrameNum(AudioHandler* handler, AudioStatManager* manager);
  ~AudioStatTracePacketOrFrameNum() override;

  void subscribe(AudioEventSignalTable& signals) override;

  /// A snapshot; any thread.
  PacketFrameCounters getCounters() const { return m_counters; }

 private:
  PacketFrameCounters m_counters;
};
