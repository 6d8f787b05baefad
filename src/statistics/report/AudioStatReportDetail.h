#pragma once

#include "statistics/report/DetailReport.h"

class AudioHandler;
class AudioStatManager;

/// The channel's detail report, steered by the server's upload level.
///
/// Made by the statistics manager, which destroys it before the signal table; subscribed from construction.
class AudioStatReportDetail final : public DetailReport {
 public:
  AudioStatReportDetail(AudioHandler* handler, AudioStatManager* manager);
  ~AudioStatReportDetail() override;

  /// The server's new level; the handlers follow it at once.
  void setStatUploadLevel(uint32_t level);

 private:
  AudioEventSignalTable* m_pSignals;
};
