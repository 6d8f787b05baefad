/*
 * Connects one link's report to the handler's signal table and passes on the proxy's packet count:
 * the base handles it on the calling thread, and the message it returns is queued through the
 * manager for the task thread.
 */
#include "statistics/report/AudioStatReportUdpLink.h"

#include "audio/AudioHandler.h"
#include "statistics/AudioStatManager.h"
#include "statistics/trace/AudioStatTracePacketOrFrameNum.h"

AudioStatReportUdpLink::AudioStatReportUdpLink(AudioHandler* handler, AudioStatManager* manager, UdpStatLink& link)
    : UdpLinkReport(manager->getStatChannel(), link, manager->getTracePacketOrFrameNum()),
      m_pStatMgr(manager),
      m_pSignals(handler->getEventSignals()) {
  if (m_pSignals != nullptr) subscribe(*m_pSignals);
}

AudioStatReportUdpLink::~AudioStatReportUdpLink() {
  if (m_pSignals != nullptr) unsubscribe(*m_pSignals);
}

void AudioStatReportUdpLink::onNotifyVoicePkgNum(uint32_t svrCount) {
  m_pStatMgr->queueEmit(UdpLinkReport::onNotifyVoicePkgNum(svrCount));
}
