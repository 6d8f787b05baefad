/*
 * Holds frames in a deque sorted by sequence number and passes the byte strings of departed frames
 * on to new ones. Dropped frames give their strings back here, while takeOldest moves the string
 * out with the frame, so it returns only if the caller hands it to recycle.
 */
#include "audio/jitter/JitterFrameList.h"

#include <algorithm>

JitterFrameList::Insert JitterFrameList::insert(uint32_t uid, uint32_t seq, std::string_view data, uint32_t timestamp,
                                                uint8_t flag) {
  // In-order arrival is the rule: look at the back before searching.
  auto at = m_frames.end();
  if (!m_frames.empty() && m_frames.back().seq >= seq) {
    at = std::lower_bound(m_frames.begin(), m_frames.end(), seq,
                          [](const JitterFrame& frame, uint32_t value) { return frame.seq < value; });
  }
  // The end is tested first because it cannot be dereferenced; it means the number is above all
  // those held.
  if (at != m_frames.end() && at->seq == seq) {
    // A full frame may take the place of a flagged stand-in, never the other way round.
    if (at->flag == 0 || flag != 0) return Insert::kDuplicate;
    at->uid = uid;
    at->data.assign(data);
    at->timestamp = timestamp;
    at->flag = flag;
    return Insert::kReplaced;
  }
  JitterFrame frame{uid, seq, timestamp, spareString(), flag};
  frame.data.assign(data);
  m_frames.insert(at, std::move(frame));
  return Insert::kAdded;
}

void JitterFrameList::insertMoved(JitterFrame&& frame) {
  const auto at = std::lower_bound(m_frames.begin(), m_frames.end(), frame.seq,
                                   [](const JitterFrame& held, uint32_t value) { return held.seq < value; });
  // Nothing has been moved yet at this point, so on a duplicate the caller's frame keeps its
  // bytes.
  if (at != m_frames.end() && at->seq == frame.seq) return;
  m_frames.insert(at, std::move(frame));
}

JitterFrame JitterFrameList::takeOldest() {
  // The list must not be empty here or in dropOldest: front on an empty deque is undefined.
  JitterFrame frame = std::move(m_frames.front());
  m_frames.pop_front();
  return frame;
}

void JitterFrameList::dropOldest() {
  recycle(std::move(m_frames.front().data));
  m_frames.pop_front();
}

void JitterFrameList::dropUpTo(uint32_t seq) {
  while (!m_frames.empty() && m_frames.front().seq <= seq) dropOldest();
}

void JitterFrameList::clear() {
  while (!m_frames.empty()) dropOldest();
}

void JitterFrameList::recycle(std::string&& data) {
  // When the spare list is full the string is not moved from, so it stays with its owner and is
  // freed there.
  if (m_spare.size() < kSpareStrings) {
    // Clearing drops the content but normally leaves the capacity, which is what makes the string
    // worth keeping.
    data.clear();
    m_spare.push_back(std::move(data));
  }
}

std::string JitterFrameList::spareString() {
  if (m_spare.empty()) return {};
  std::string data = std::move(m_spare.back());
  m_spare.pop_back();
  return data;
}
