/*
 * Hands out the process-wide totals and zeroes them, so each report covers what was added since
 * the one before.
 */
#include "audio/jitter/JitterProcessStats.h"

#include "audio/jitter/CAudioJitterBuffer.h"
#include "foundation/LogRecord.h"

JitterProcessStats& JitterProcessStats::instance() {
  static JitterProcessStats stats;
  return stats;
}

JitterDiscardCounts JitterProcessStats::pop() {
  JitterDiscardCounts taken;
  // Each figure is taken on its own, with no lock over them all, so a frame counted meanwhile on
  // another thread may show its insertion in this report and its put in the next.
  for (size_t i = 0; i < taken.lowDelay.size(); ++i) {
    taken.lowDelay[i] = m_lowDelay[i].exchange(0);
    taken.lowLost[i] = m_lowLost[i].exchange(0);
  }
  taken.counts = {m_puts.exchange(0), m_inserted.exchange(0), m_gets.exchange(0), m_handedOut.exchange(0)};
  taken.delays = {m_delaySamples.exchange(0), m_delayTotal.exchange(0)};
  LOG_RECORD("CAudioJitterBuffer::popDiscardStatic")
      << "Get and add stat,"
      << " addTotal:" << taken.counts[0] << " totalAddSuccess:" << taken.counts[1] << " totalGet:" << taken.counts[2]
      << " getSuccess:" << taken.counts[3] << " totalPacket:" << taken.delays[0] << " totalDelay:" << taken.delays[1];
  return taken;
}
