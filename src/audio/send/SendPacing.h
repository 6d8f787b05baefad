#pragma once

#include <cstdint>

#include "platform/os/Relaxed.h"

/// The server's pacing of copies: with a factor set, the interval between pushes, smoothed and multiplied, spaces the
/// copies of each packet. Pushes write it, the sender thread reads it and the task thread sets the factor; each figure
/// is relaxed, as the three need no order among them.
class SendPacing {
 public:
  /// Factors outside 1 to 5 turn pacing off.
  static constexpr uint32_t kMaxFactor = 5;

  void setFactor(uint32_t factor);
  /// A packet was pushed at `now`.
  void onPush(uint32_t now);
  /// 0 while off or before two pushes in range.
  uint32_t smoothedMs() const { return m_smoothed; }

 private:
  // Intervals outside this range are a pause or a burst, not the speaker's rhythm.
  static constexpr uint32_t kMinIntervalMs = 21;
  static constexpr uint32_t kMaxIntervalMs = 199;

  os::Relaxed<uint32_t> m_factor;
  os::Relaxed<uint32_t> m_smoothed;
  os::Relaxed<uint32_t> m_lastPush;
  os::Relaxed<bool> m_hasLastPush;
};
