#pragma once

#include <algorithm>
#include <cstdint>

#include "audio/send/VoiceQueueEntry.h"

namespace protocol::session {
struct PMultiResendParams;
}

/// When an own packet is sent again and when it is done with: the server's resend parameters and the rules that read
/// them. Pure: the send queue holds its lock around every call. It asks both rules of every entry at every pass, so
/// they are inline.
class ResendRules {
 public:
  enum class SendMode : uint32_t {
    kTimed = 0,   ///< Batched resending: again after a timeout, until acknowledged or out of time.
    kCopies = 1,  ///< A fixed number of copies at a short interval.
  };

  struct Params {
    SendMode mode = SendMode::kCopies;
    uint32_t minTimeoutMs = 0;
    uint32_t maxTimeoutMs = 0;
    uint32_t resendCount = 2;
  };

  /// What the channel knows about its links and its voice for one walk of the queue.
  struct Conditions {
    bool udpConnected = false;
    uint32_t smoothedIntervalMs = 0;  ///< The pacing; 0 when off.
    uint32_t voiceKind = 0;
  };

  /// Null for the defaults.
  void set(const protocol::session::PMultiResendParams* params);
  const Params& params() const { return m_params; }

  bool isDone(const VoiceQueueEntry& entry, uint32_t now, bool udpConnected) const;
  bool isDue(const VoiceQueueEntry& entry, uint32_t now, const Conditions& conditions) const;

 private:
  // In the timed mode the first copies follow this close.
  static constexpr uint32_t kTimedCopyIntervalMs = 40;
  // The copies mode's intervals: an acknowledged entry waits longer for its acknowledgement.
  static constexpr uint32_t kCopyIntervalMs = 40;
  static constexpr uint32_t kAckCopyIntervalMs = 70;
  static constexpr uint32_t kPacedMarginMs = 20;
  // The paced interval is capped: tighter for the kinds that carry the most frames per second.
  static constexpr uint32_t kFastKindCapMs = 100;
  static constexpr uint32_t kSlowKindCapMs = 240;
  // Acknowledged entries take an original and one copy.
  static constexpr uint8_t kAckActiveCopies = 2;

  static bool isFastKind(uint32_t kind) { return kind == 1 || kind == 4; }
  /// How long a copy waits before the next, in the copies mode.
  static uint32_t copyIntervalMs(const VoiceQueueEntry& entry, const Conditions& conditions);

  Params m_params;
};

inline bool ResendRules::isDone(const VoiceQueueEntry& entry, uint32_t now, bool udpConnected) const {
  if (entry.sendCount == 0) return false;
  if (!udpConnected) return true;
  switch (m_params.mode) {
    case SendMode::kTimed:
      return now - entry.firstSendTime > m_params.maxTimeoutMs && entry.sendCount >= m_params.resendCount;
    case SendMode::kCopies:
      if (entry.ackActive) return entry.sendCount >= kAckActiveCopies || entry.acked;
      return entry.sendCount >= m_params.resendCount;
  }
  return true;
}

inline bool ResendRules::isDue(const VoiceQueueEntry& entry, uint32_t now, const Conditions& conditions) const {
  if (entry.sendCount == 0) return true;
  const uint32_t sinceLast = now - entry.lastSendTime;
  switch (m_params.mode) {
    case SendMode::kTimed:
      // The copies follow close; besides them, an unacknowledged packet goes again after the server's timeout.
      if (entry.sendCount < m_params.resendCount && sinceLast > kTimedCopyIntervalMs) return true;
      return !entry.acked && sinceLast > m_params.minTimeoutMs;
    case SendMode::kCopies:
      return sinceLast > copyIntervalMs(entry, conditions);
  }
  return false;
}

inline uint32_t ResendRules::copyIntervalMs(const VoiceQueueEntry& entry, const Conditions& conditions) {
  uint32_t limit = entry.ackActive ? kAckCopyIntervalMs : kCopyIntervalMs;
  if (conditions.smoothedIntervalMs <= limit) return limit;
  // Paced packets come further apart, so a copy that followed as close would crowd the next packet.
  limit = conditions.smoothedIntervalMs + kPacedMarginMs;
  const uint32_t cap = isFastKind(conditions.voiceKind) ? kFastKindCapMs : kSlowKindCapMs;
  return std::min(limit, cap);
}
