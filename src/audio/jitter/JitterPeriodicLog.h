#pragma once

#include <array>
#include <cstdint>

/// The buffer's counts over a ten-second window, written to the log at the window's end and then zeroed.
class JitterPeriodicLog {
 public:
  static constexpr uint32_t kWindowMs = 10'000;
  static constexpr uint32_t kSeconds = kWindowMs / 1000;

  struct Counts {
    uint32_t gets = 0, handedOut = 0, emptyHandedOut = 0, puts = 0, refused = 0;
    std::array<uint32_t, 4> insertResults{};
    uint32_t mismatches = 0;                                              ///< nomatch: the next frame was missing
    uint32_t skippedLost = 0;                                             ///< lost1
    uint32_t jumpLost = 0;                                                ///< lost2: reported lost on a jump
    uint32_t skippedDropped = 0, clearReported = 0, discardReported = 0;  ///< discard1, 2, 3
    uint32_t retrieved = 0;                                               ///< taken from the secondary list
  };

  /// What the buffer shows when the window ends.
  struct Status {
    uint32_t uid = 0, streamType = 0, count = 0, prefetch = 0, secondary = 0, bufferedDelayMs = 0;
  };

  Counts counts;

  void countPut(uint32_t nowMs) { ++secondOf(nowMs)[0]; }
  void countInserted(uint32_t nowMs) { ++secondOf(nowMs)[1]; }
  void countGet(uint32_t nowMs) { ++secondOf(nowMs)[2]; }
  void countHandedOut(uint32_t nowMs) { ++secondOf(nowMs)[3]; }

  /// Starts the window at the first call, and logs and restarts it once it is over.
  void check(uint32_t nowMs, const Status& status);

 private:
  using Second = std::array<uint32_t, 4>;  // put, inserted, get, handed out

  Second& secondOf(uint32_t nowMs);

  bool m_started = false;
  uint32_t m_windowStartMs = 0;
  uint32_t m_countAtLastLog = 0;
  std::array<Second, kSeconds> m_seconds{};
  Second m_outside{};  // what falls outside the window before it starts
};
