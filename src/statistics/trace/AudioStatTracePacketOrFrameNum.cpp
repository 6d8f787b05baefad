/*
 * Runs the tally on the handler's signal table, remembered at construction for the matching
 * unsubscribe; with no table, nothing gets subscribed.
 */
#include "statistics/trace/AudioStatTracePacketOrFrameNum.h"

#include "audio/AudioHandler.h"

AudioStatTracePacketOrFrameNum::AudioStatTracePacketOrFrameNum(AudioHandler* handler, AudioStatManager* /*manager*/)
    : m_pSignals(handler->getEventSignals()) {
  if (m_pSignals != nullptr) subscribe(*m_pSignals);
}

AudioStatTracePacketOrFrameNum::~AudioStatTracePacketOrFrameNum() {
  if (m_pSignals != nullptr) unsubscribe(*m_pSignals);
}
