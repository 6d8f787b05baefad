#include "session/BroadcastThrottle.h"

#include <iterator>

namespace {

// The bits of a broadcast's role mask, and the roles that each lets through.
constexpr uint8_t kEveryone = 0x01;
constexpr uint8_t kHighRoles = 0x02;
constexpr uint8_t kRole100 = 0x04;
constexpr uint8_t kRoles88And66 = 0x08;
constexpr uint8_t kLowRoles = 0x10;
// This role hears every broadcast.
constexpr int32_t kOverseer = 400;

bool has(uint8_t mask, uint8_t bit) { return (mask & bit) != 0; }

}  // namespace

bool isBroadcastRoleAccepted(int32_t role, uint8_t mask) {
  if (role == kOverseer || has(mask, kEveryone)) return true;
  if (has(mask, kLowRoles) && role <= 25) return true;
  if (has(mask, kRoles88And66) && (role == 88 || role == 66)) return true;
  if (has(mask, kRole100) && role == 100) return true;
  return has(mask, kHighRoles) && role >= 150;
}

bool BroadcastThrottle::admit(uint32_t uid, uint32_t now) {
  bool notice = true;
  const auto [entry, inserted] = m_lastNotice.try_emplace(uid, now);
  if (!inserted) {
    if (now - entry->second <= kQuietSeconds) {
      notice = false;
    } else {
      entry->second = now;
    }
  }
  if (now - m_lastPurge > kQuietSeconds) {
    for (auto it = m_lastNotice.begin(); it != m_lastNotice.end();) {
      it = now - it->second > kQuietSeconds ? m_lastNotice.erase(it) : std::next(it);
    }
    m_lastPurge = now;
  }
  return notice;
}
