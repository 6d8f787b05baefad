/*
 * Keeps a running average of the gaps between pushes, already multiplied by the factor; while the
 * factor is 0, onPush measures nothing.
 */
#include "audio/send/SendPacing.h"

#include "foundation/LogRecord.h"

void SendPacing::setFactor(uint32_t factor) {
  if (factor >= 1 && factor <= kMaxFactor) {
    m_factor = factor;
  } else {
    m_factor = 0;
    m_smoothed = 0;
  }
  LOG_RECORD("AudioDataQueue::setSendPktIntervalNum") << "Set SendPktIntervalNum to " << factor;
}

void SendPacing::onPush(uint32_t now) {
  const uint32_t factor = m_factor;
  if (factor == 0) return;
  if (m_hasLastPush) {
    const uint32_t interval = now - m_lastPush;
    if (interval >= kMinIntervalMs && interval <= kMaxIntervalMs) {
      const uint32_t smoothed = m_smoothed;
      // With factor 2 and gaps of 60 then 100 ms, the first gives 120, the second (200 + 840) >> 3
      // = 130.
      uint32_t next = factor * interval;
      // An eighth of the new interval against seven eighths of the past.
      if (smoothed != 0) next = (factor * interval + 7 * smoothed) >> 3;
      m_smoothed = next;
    }
  }
  m_lastPush = now;
  m_hasLastPush = true;
}
