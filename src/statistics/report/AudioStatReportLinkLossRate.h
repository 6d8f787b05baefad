#pragma once

#include "statistics/report/LinkLossRates.h"

class AudioHandler;
class AudioStatManager;

/// The channel's link loss rates, which the single/double voice switch reads.
///
/// Made by the statistics manager, which destroys it before the signal table; subscribed from construction.
class AudioStatReportLinkLossRate final : public LinkLossRates {
 public:
  AudioStatReportLinkLossRate(AudioHandler* handler, AudioStatManager* manager);
  ~AudioStatReportLinkLossRate() override;

 private:
  AudioEventSignalTable* m_pSignals;
};
