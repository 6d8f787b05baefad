/*
 * Puts the packet-loss report on the handler's signal table and feeds it the manager's two traces,
 * which must exist before it is constructed.
 */
#include "statistics/report/AudioStatReportPacketLoss.h"

#include "audio/AudioHandler.h"
#include "statistics/AudioStatManager.h"
#include "statistics/trace/AudioStatTraceFrameDetail.h"
#include "statistics/trace/AudioStatTracePacketDetail.h"

AudioStatReportPacketLoss::AudioStatReportPacketLoss(AudioHandler* handler, AudioStatManager* manager)
    : PacketLossReport(manager->getStatChannel(), *manager->getTracePacketDetail(), *manager->getTraceFrameDetail()),
      m_pSignals(handler->getEventSignals()) {
  if (m_pSignals != nullptr) subscribe(*m_pSignals);
}

AudioStatReportPacketLoss::~AudioStatReportPacketLoss() {
  if (m_pSignals != nullptr) unsubscribe(*m_pSignals);
  // Comes after the unsubscribe, when the table no longer feeds the period.
  sendPartialPeriod();
}
