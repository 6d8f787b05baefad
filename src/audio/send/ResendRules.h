#pragma once

#include <cstdint>

struct VoiceQueueEntry;

namespace protocol::session {
struct PMultiResendParams;
}

/// When an own packet is sent again and when it is done with: the server's resend parameters and the rules that read
/// them. Pure: the send queue holds its lock around every call.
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
  /// How long a copy waits before the next, in the copies mode.
  static uint32_t copyIntervalMs(const VoiceQueueEntry& entry, const Conditions& conditions);

  Params m_params;
};
