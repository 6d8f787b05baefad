/*
 * Answers from a flag while the list is empty, and takes the lock only to search a list that has
 * entries.
 */
#include "session/VideoPublisherList.h"

#include <algorithm>

void VideoPublisherList::set(const std::vector<uint32_t>& uids) {
  const std::lock_guard guard(m_lock);
  m_uids = uids;
  m_empty = m_uids.empty();
}

bool VideoPublisherList::contains(uint32_t uid) const {
  if (m_empty) return false;
  const std::lock_guard guard(m_lock);
  return std::find(m_uids.begin(), m_uids.end(), uid) != m_uids.end();
}

bool VideoPublisherList::hasOther(uint32_t ownUid) const {
  if (m_empty) return false;
  const std::lock_guard guard(m_lock);
  // With two or more entries the answer is yes without a look at the ids.
  if (m_uids.size() >= 2) return true;
  return m_uids.size() == 1 && m_uids.front() != ownUid;
}
