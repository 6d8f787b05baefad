/*
 * Tallies checkpoint passes from start() until snapshot() or reset() ends the trace.
 */
#include "audio/jitter/FuncCallCounter.h"

void FuncCallCounter::start(uint32_t nowMs) {
  // Counts are already zero here: both ways of stopping clear them, and add() ignores calls while
  // stopped.
  m_active = true;
  m_startMs = nowMs;
}

void FuncCallCounter::add(uint16_t checkpoint, uint32_t n) {
  if (!m_active || n == 0) return;
  uint16_t& count = m_counts[checkpoint];
  count = static_cast<uint16_t>(count + n);
}

void FuncCallCounter::reset() {
  m_active = false;
  for (auto& [checkpoint, count] : m_counts) count = 0;
}

FuncCallCounter::Snapshot FuncCallCounter::snapshot(uint32_t nowMs) {
  // Copies before the zeroing below; unsigned subtraction survives one clock wrap, so 5 -
  // 4294967290 gives 11.
  Snapshot taken{nowMs - m_startMs, m_counts};
  for (auto& [checkpoint, count] : m_counts) count = 0;
  m_startMs = nowMs;
  m_active = false;
  return taken;
}
