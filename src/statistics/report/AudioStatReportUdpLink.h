#pragma once

#include "statistics/report/UdpLinkReport.h"

class AudioHandler;
class AudioStatManager;

/// The report of one UDP media link. The link makes it in its constructor, implements `UdpStatLink` for it and
/// destroys it with itself.
///
/// Threads: as `UdpLinkReport`; the proxy's notice is answered on the network thread that brought it, and the user
/// trace hears of it on the task thread.
class AudioStatReportUdpLink final : public UdpLinkReport {
 public:
  /// The handler, the manager and the link outlive this.
  AudioStatReportUdpLink(AudioHandler* handler, AudioStatManager* manager, UdpStatLink& link);
  ~AudioStatReportUdpLink() override;

  void onNotifyVoicePkgNum(uint32_t svrCount);

 private:
  AudioStatManager* m_pStatMgr;
  AudioEventSignalTable* m_pSignals;
};
