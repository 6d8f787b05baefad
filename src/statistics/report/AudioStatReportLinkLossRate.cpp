/*
 * Keeps the link loss rates listening to the handler's signal table from construction to
 * destruction, through the one pointer fetched at the start.
 */
#include "statistics/report/AudioStatReportLinkLossRate.h"

#include "audio/AudioHandler.h"
#include "statistics/AudioStatManager.h"

AudioStatReportLinkLossRate::AudioStatReportLinkLossRate(AudioHandler* handler, AudioStatManager* manager)
    : LinkLossRates(manager->getStatChannel()), m_pSignals(handler->getEventSignals()) {
  if (m_pSignals != nullptr) subscribe(*m_pSignals);
}

AudioStatReportLinkLossRate::~AudioStatReportLinkLossRate() {
  if (m_pSignals != nullptr) unsubscribe(*m_pSignals);
}
