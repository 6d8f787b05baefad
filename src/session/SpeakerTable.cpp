/*
 * Compares and stores under one lock, so that of several links announcing the same new packet only
 * the first gets true.
 */
#include "session/SpeakerTable.h"

bool SpeakerTable::update(uint32_t uid, uint32_t firstSeq) {
  const std::lock_guard guard(m_lock);
  uint32_t& stored = m_firstSeqs[uid];
  if (stored == firstSeq) return false;
  stored = firstSeq;
  return true;
}
