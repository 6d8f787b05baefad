#pragma once

#include "statistics/report/QualityReport.h"

class AudioHandler;
class AudioStatManager;

/// The channel's voice-quality report; it reports the minute and the period once more when it goes.
///
/// Made by the statistics manager, which destroys it before the signal table; subscribed from construction.
class AudioStatReportQuality final : public QualityReport {
 public:
  AudioStatReportQuality(AudioHandler* handler, AudioStatManager* manager);
  ~AudioStatReportQuality() override;

 private:
  AudioEventSignalTable* m_pSignals;
};
