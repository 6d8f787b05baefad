#pragma once

#include <cstddef>
#include <cstdint>
#include <map>

/// Whether a listener of the given role hears a voice broadcast meant for the roles in `mask`.
bool isBroadcastRoleAccepted(int32_t role, uint8_t mask);

/// Tells the host of a user's voice broadcasts at most once in ten minutes per user. Times are seconds. The task
/// thread alone uses it.
class BroadcastThrottle {
 public:
  static constexpr uint32_t kQuietSeconds = 600;

  /// Whether the broadcast heard from `uid` at `now` is worth a notice. Forgets users quiet for long, now and then.
  bool admit(uint32_t uid, uint32_t now);
  size_t size() const { return m_lastNotice.size(); }

 private:
  uint32_t m_lastPurge = 0;
  std::map<uint32_t, uint32_t> m_lastNotice;
};
