/*
 * Collects what a call has to report as runs of numbers, then replays them to the listener in the
 * order they were added. The first runs go into a fixed array and later ones into a vector.
 */
#include "audio/jitter/JitterNotices.h"

#include <algorithm>

uint32_t JitterNotices::addRange(Kind kind, uint32_t first, uint32_t last, uint32_t limit) {
  // Leaving here once the allowance is used up also keeps the subtraction below from wrapping.
  if (last < first || m_reported >= kMaxReported) return 0;
  const uint64_t span = uint64_t{last} - first + 1;
  // With 29,990 reported, a range of 50 is cut to 10. The count is returned even without a
  // listener, though nothing is stored then.
  const auto count = static_cast<uint32_t>(std::min<uint64_t>({span, limit, kMaxReported - m_reported}));
  if (count != 0) addRun(kind, first, count, 0);
  return count;
}

void JitterNotices::addRun(Kind kind, uint32_t first, uint32_t count, uint8_t flag) {
  if (m_listener == nullptr) return;
  // Played and empty frames do not use up the allowance that addRange checks.
  if (kind != Kind::kPlayed && kind != Kind::kEmpty) m_reported += count;
  const Run run{kind, flag, first, count};
  if (m_inlineCount < m_inline.size()) {
    m_inline[m_inlineCount++] = run;
  } else {
    m_more.push_back(run);
  }
}

void JitterNotices::deliver() const {
  if (m_listener == nullptr) return;
  for (size_t i = 0; i < m_inlineCount; ++i) deliver(*m_listener, m_inline[i]);
  for (const Run& run : m_more) deliver(*m_listener, run);
}

void JitterNotices::deliver(protocol::session::IJitterBufferListener& listener, const Run& run) {
  for (uint32_t i = 0; i < run.count; ++i) {
    const uint32_t seq = run.first + i;
    switch (run.kind) {
      case Kind::kDiscarded:
        listener.onFrameDiscarded(seq);
        break;
      case Kind::kLost:
        listener.onFrameLost(seq);
        break;
      case Kind::kPlayed:
        listener.onFramePlayed(seq, run.flag);
        break;
      case Kind::kEmpty:
        listener.onEmptyFrame(1);
        break;
    }
  }
}
