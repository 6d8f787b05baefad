/*
 * Runs the voice-quality report on the handler's signal table, and on destruction leaves the table
 * before it sends the unfinished period.
 */
#include "statistics/report/AudioStatReportQuality.h"

#include "audio/AudioHandler.h"
#include "statistics/AudioStatManager.h"

AudioStatReportQuality::AudioStatReportQuality(AudioHandler* handler, AudioStatManager* manager)
    : QualityReport(manager->getStatChannel()), m_pSignals(handler->getEventSignals()) {
  if (m_pSignals != nullptr) subscribe(*m_pSignals);
}

AudioStatReportQuality::~AudioStatReportQuality() {
  if (m_pSignals != nullptr) unsubscribe(*m_pSignals);
  sendPartialPeriod();
}
