/*
 * Keeps the signal table found at construction so that it unsubscribes from the same one; without
 * a table it stays unsubscribed.
 */
#include "statistics/trace/AudioStatTraceFrameDetail.h"

#include "audio/AudioHandler.h"

AudioStatTraceFrameDetail::AudioStatTraceFrameDetail(AudioHandler* handler, AudioStatManager* /*manager*/)
    : m_pSignals(handler->getEventSignals()) {
  if (m_pSignals != nullptr) subscribe(*m_pSignals);
}

AudioStatTraceFrameDetail::~AudioStatTraceFrameDetail() {
  if (m_pSignals != nullptr) unsubscribe(*m_pSignals);
}
