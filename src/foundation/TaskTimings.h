#pragma once

#include <cstdint>

/// How a timer of a fixed period is posted: the flag that it hands to the host's thread, and its period.
struct TaskTiming {
  bool flag = false;
  uint32_t periodMs = 0;
};

namespace task_timing {

inline constexpr TaskTiming kSpeakingTick{.flag = false, .periodMs = 10000};   // SpeakingAnnouncer
inline constexpr TaskTiming kStatisticsTick{.flag = true, .periodMs = 10000};  // AudioStatManager

}  // namespace task_timing
