#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

/// When each frame arrived and when it was played: what the delay control learns from. Kept as a vector sorted by
/// sequence number, since frames come nearly in order and the log is emptied long before it grows large.
class JitterArrivalLog {
 public:
  /// Emptied when it grows past this many entries.
  static constexpr size_t kMaxEntries = 600;

  struct Entry {
    uint32_t arrivalMs = 0, timestamp = 0, playoutMs = 0;
    bool arrived = false, played = false;
  };

  size_t size() const { return m_entries.size(); }
  void clear() { m_entries.clear(); }

  /// Null when there is none.
  Entry* find(uint32_t seq);
  /// Creates the entry when there is none.
  Entry& at(uint32_t seq);

  void recordArrival(uint32_t seq, uint32_t nowMs, uint32_t timestamp);
  /// Only for a frame that is logged already; `evenIfMissing` creates its entry too.
  void recordLateArrival(uint32_t seq, uint32_t nowMs, uint32_t timestamp, bool evenIfMissing);

  /// How long frames waited between arrival and playout; a negative wait is a frame that came too late. The answer
  /// is the shortest wait, or, when frames came late, -1 for one or two of them and the third worst for more.
  int32_t minSlackMs() const;

 private:
  std::vector<std::pair<uint32_t, Entry>> m_entries;
};
