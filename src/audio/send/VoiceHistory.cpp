#include "audio/send/VoiceHistory.h"

void VoiceHistory::push(const VoiceQueueEntry& entry) {
  const std::lock_guard guard(m_lock);
  if (m_entries.size() >= kCapacity) m_entries.pop_front();
  m_entries.push_back(entry);
}

bool VoiceHistory::find(uint32_t seq, VoiceQueueEntry& out, uint32_t& uri) {
  const std::lock_guard guard(m_lock);
  // Numbers grow towards the newest, so the walk can stop at the first one below.
  for (auto it = m_entries.rbegin(); it != m_entries.rend(); ++it) {
    const uint32_t entrySeq = it->seq();
    if (entrySeq < seq) return false;
    if (entrySeq == seq) {
      out = *it;
      ++it->sendCount;
      uri = it->uri;
      return true;
    }
  }
  return false;
}

void VoiceHistory::clear() {
  const std::lock_guard guard(m_lock);
  m_entries.clear();
}
