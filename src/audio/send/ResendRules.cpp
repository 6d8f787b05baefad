#include "audio/send/ResendRules.h"

#include <algorithm>

#include "audio/send/VoiceQueueEntry.h"
#include "foundation/LogRecord.h"
#include "protocol/Resend.h"

namespace {

// Batched resending gives up after half the listeners' jitter buffer, but never before this.
constexpr uint32_t kMinMaxTimeoutMs = 300;
// In the timed mode the first copies follow this close.
constexpr uint32_t kTimedCopyIntervalMs = 40;
// The copies mode's intervals: an acknowledged entry waits longer for its acknowledgement.
constexpr uint32_t kCopyIntervalMs = 40;
constexpr uint32_t kAckCopyIntervalMs = 70;
constexpr uint32_t kPacedMarginMs = 20;
// The paced interval is capped: tighter for the kinds that carry the most frames per second.
constexpr uint32_t kFastKindCapMs = 100;
constexpr uint32_t kSlowKindCapMs = 240;
// Acknowledged entries take an original and one copy.
constexpr uint8_t kAckActiveCopies = 2;

bool isFastKind(uint32_t kind) { return kind == 1 || kind == 4; }

}  // namespace

void ResendRules::set(const protocol::session::PMultiResendParams* params) {
  Params next;
  if (params != nullptr) {
    next.resendCount = params->upLinkDoubleCopy ? 2 : 1;
    if (params->enable) {
      next.mode = SendMode::kTimed;
      next.minTimeoutMs = params->minResendInterval;
      next.maxTimeoutMs = std::max(params->jitterBufferLen / 2, kMinMaxTimeoutMs);
    }
  }
  m_params = next;
  LOG_RECORD("AudioDataQueue::setResendParams")
      << "send mode = " << static_cast<uint32_t>(next.mode) << ", maxResendTimeout = " << next.maxTimeoutMs
      << ", minResendTimeout = " << next.minTimeoutMs << ", voiceResendCount = " << next.resendCount;
}

bool ResendRules::isDone(const VoiceQueueEntry& entry, uint32_t now, bool udpConnected) const {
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

bool ResendRules::isDue(const VoiceQueueEntry& entry, uint32_t now, const Conditions& conditions) const {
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

uint32_t ResendRules::copyIntervalMs(const VoiceQueueEntry& entry, const Conditions& conditions) {
  uint32_t limit = entry.ackActive ? kAckCopyIntervalMs : kCopyIntervalMs;
  if (conditions.smoothedIntervalMs <= limit) return limit;
  // Paced packets come further apart, so a copy that followed as close would crowd the next packet.
  limit = conditions.smoothedIntervalMs + kPacedMarginMs;
  const uint32_t cap = isFastKind(conditions.voiceKind) ? kFastKindCapMs : kSlowKindCapMs;
  return std::min(limit, cap);
}
