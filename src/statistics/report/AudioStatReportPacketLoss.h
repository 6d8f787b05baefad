#pragma once

#include "statistics/report/PacketLossReport.h"

class AudioHandler;
class AudioStatManager;

/// The channel's packet-loss report; it sends what the period gathered once more when it goes.
///
/// Made by the statistics manager, which destroys it before the signal table; subscribed from construction.
class AudioStatReportPacketLoss final : public PacketLossReport {
 public:
  AudioStatReportPacketLoss(AudioHandler* handler, AudioStatManager* manager);
  ~AudioStatReportPacketLoss() override;

 private:
  AudioEventSignalTable* m_pSignals;
};
