/*
 * Connects the book on construction and disconnects it from the same table on destruction; a null
 * table skips both.
 */
#include "statistics/trace/AudioStatTracePacketDetail.h"

#include "audio/AudioHandler.h"

AudioStatTracePacketDetail::AudioStatTracePacketDetail(AudioHandler* handler, AudioStatManager* /*manager*/)
    : m_pSignals(handler->getEventSignals()) {
  if (m_pSignals != nullptr) subscribe(*m_pSignals);
}

AudioStatTracePacketDetail::~AudioStatTracePacketDetail() {
  if (m_pSignals != nullptr) unsubscribe(*m_pSignals);
}
