#pragma once

#include <cstdint>
#include <map>

/// Counts how often each checkpoint of the buffer's call flow was passed while a trace runs, so that a report shows
/// the path that led to a fill-up or a long delay. Guarded by its buffer's lock.
class FuncCallCounter {
 public:
  struct Snapshot {
    uint32_t elapsedMs = 0;
    std::map<uint16_t, uint16_t> counts;
  };

  bool active() const { return m_active; }
  void start(uint32_t nowMs);
  /// Counts only while active; the counts are 16-bit and wrap.
  void add(uint16_t checkpoint, uint32_t n = 1);
  /// Stops the trace and zeroes its counts, keeping the checkpoints seen.
  void reset();
  /// Takes the counts and the time since the start, then stops the trace.
  Snapshot snapshot(uint32_t nowMs);

 private:
  bool m_active = false;
  uint32_t m_startMs = 0;
  std::map<uint16_t, uint16_t> m_counts;
};
