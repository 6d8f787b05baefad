#include "audio/send/VoiceHistory.h"

#include <algorithm>

void VoiceHistory::push(const VoiceQueueEntry& entry) {
  const std::lock_guard guard(m_lock);
  if (m_entries.size() >= kCapacity) m_entries.pop_front();
  m_entries.push_back(entry);
}

bool VoiceHistory::find(uint32_t seq, VoiceQueueEntry& out, uint32_t& uri) {
  const std::lock_guard guard(m_lock);
  // Numbers grow towards the newest, so the search from there ends at the first one not above.
  const auto it = std::find_if(m_entries.rbegin(), m_entries.rend(),
                               [seq](const VoiceQueueEntry& entry) { return entry.seq() <= seq; });
  if (it == m_entries.rend() || it->seq() != seq) return false;
  out = *it;
  ++it->sendCount;
  uri = it->uri;
  return true;
}

void VoiceHistory::clear() {
  const std::lock_guard guard(m_lock);
  m_entries.clear();
}
