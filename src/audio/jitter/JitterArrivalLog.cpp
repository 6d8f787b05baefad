/*
 * Keeps one entry per sequence number with its arrival and playout times, and boils them down to a
 * single slack figure for judging the delay. Lookups share one binary search, so the vector must
 * stay sorted and hold each number once. Playout times are not written here: a caller sets them
 * through the entry that find or at gives it.
 */
#include "audio/jitter/JitterArrivalLog.h"

#include <algorithm>
#include <array>
#include <limits>

namespace {

auto lowerBound(auto& entries, uint32_t seq) {
  // A number past the last one needs no search, and the end is also where at then appends.
  if (entries.empty() || entries.back().first < seq) return entries.end();
  return std::lower_bound(entries.begin(), entries.end(), seq,
                          [](const auto& entry, uint32_t value) { return entry.first < value; });
}

}  // namespace

JitterArrivalLog::Entry* JitterArrivalLog::find(uint32_t seq) {
  const auto it = lowerBound(m_entries, seq);
  return it != m_entries.end() && it->first == seq ? &it->second : nullptr;
}

JitterArrivalLog::Entry& JitterArrivalLog::at(uint32_t seq) {
  const auto it = lowerBound(m_entries, seq);
  if (it != m_entries.end() && it->first == seq) return it->second;
  // Inserting can move or reallocate the entries, so pointers and references from an earlier find
  // or at must not be used after this.
  return m_entries.insert(it, {seq, Entry{}})->second;
}

void JitterArrivalLog::recordArrival(uint32_t seq, uint32_t nowMs, uint32_t timestamp) {
  Entry& entry = at(seq);
  entry.arrivalMs = nowMs;
  entry.timestamp = timestamp;
  entry.arrived = true;
}

void JitterArrivalLog::recordLateArrival(uint32_t seq, uint32_t nowMs, uint32_t timestamp, bool evenIfMissing) {
  Entry* entry = evenIfMissing ? &at(seq) : find(seq);
  // The first arrival stands; a second copy of the frame does not alter its times.
  if (entry == nullptr || entry->arrived) return;
  entry->arrivalMs = nowMs;
  entry->timestamp = timestamp;
  entry->arrived = true;
}

int32_t JitterArrivalLog::minSlackMs() const {
  int32_t smallest = std::numeric_limits<int32_t>::max();
  // The three worst late frames, worst first.
  std::array<int32_t, 3> worst{};
  size_t late = 0;
  for (const auto& [seq, entry] : m_entries) {
    if (!entry.arrived || !entry.played) continue;
    // The unsigned difference wraps and the cast gives it a sign: arrival 1000 and playout 970
    // make -30. It also holds when the millisecond clock wraps between the two.
    const auto slack = static_cast<int32_t>(entry.playoutMs - entry.arrivalMs);
    smallest = std::min(smallest, slack);
    if (slack >= 0) continue;
    const size_t kept = std::min(late, worst.size());
    size_t at = kept;
    while (at > 0 && worst[at - 1] > slack) --at;
    // With -50 and -20 held, a slack of -30 gets at = 1, shifts -20 to index 2 and leaves -50,
    // -30, -20. Once three are held, the mildest falls off the end.
    if (at < worst.size()) {
      for (size_t i = std::min(kept, worst.size() - 1); i > at; --i) worst[i] = worst[i - 1];
      worst[at] = slack;
    }
    ++late;
  }
  // One or two late frames may be chance; three are a pattern, and the third worst says by how much.
  if (late >= 3) return worst[2];
  // The size of one or two late waits is ignored, so a single frame 500 ms late still gives only
  // -1.
  if (late > 0) return -1;
  // With no frame both arrived and played the answer is 0, which judgeDelay takes as not late.
  return smallest == std::numeric_limits<int32_t>::max() ? 0 : smallest;
}
