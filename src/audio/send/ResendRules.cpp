/*
 * Turns the server's resend parameters into the values that the inline rules read, replacing the
 * whole set each time.
 */
#include "audio/send/ResendRules.h"

#include <algorithm>

#include "foundation/LogRecord.h"
#include "protocol/Resend.h"

namespace {

// Batched resending gives up after half the listeners' jitter buffer, but never before this.
constexpr uint32_t kMinMaxTimeoutMs = 300;

}  // namespace

void ResendRules::set(const protocol::session::PMultiResendParams* params) {
  // Starting from defaults keeps nothing of earlier parameters: null gives the copies mode with 2
  // sends.
  Params next;
  if (params != nullptr) {
    next.resendCount = params->upLinkDoubleCopy ? 2 : 1;
    if (params->enable) {
      next.mode = SendMode::kTimed;
      next.minTimeoutMs = params->minResendInterval;
      // A buffer of 1000 gives 500, and one of 400 gives 300 rather than 200.
      next.maxTimeoutMs = std::max(params->jitterBufferLen / 2, kMinMaxTimeoutMs);
    }
  }
  m_params = next;
  LOG_RECORD("AudioDataQueue::setResendParams")
      << "send mode = " << static_cast<uint32_t>(next.mode) << ", maxResendTimeout = " << next.maxTimeoutMs
      << ", minResendTimeout = " << next.minTimeoutMs << ", voiceResendCount = " << next.resendCount;
}
