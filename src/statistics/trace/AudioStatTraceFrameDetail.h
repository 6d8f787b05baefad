#pragma once

#include "statistics/trace/FrameTraceBook.h"

class AudioHandler;
class AudioStatManager;

/// The channel's trace of split voice, read each minute by the packet-loss and detail reports.
///
/// Made by the statistics manager, which destroys it before the signal table; subscribed from construction to
/// destruction.
class AudioStatTraceFrameDetail final : public FrameTraceBook {
 public:
  AudioStatTraceFrameDetail(AudioHandler* handler, AudioStatManager* manager);
  ~AudioStatTraceFrameDetail() override;

 private:
  AudioEventSignalTable* m_pSignals;
};
