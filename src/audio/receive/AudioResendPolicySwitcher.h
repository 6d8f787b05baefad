#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>

#include "audio/receive/IAudioResendPolicy.h"

class AudioMultiResend;
class IResendChannel;

namespace protocol::session {
struct PMultiResendParams;
}

enum class ResendMode : uint32_t { kNormal = 0, kMulti = 1, kNone = 2 };

/// Owns the channel's resend policy: per-packet requests from the start, batched NAKs while the server has them
/// enabled. Every call but `getMode` takes the switcher's lock and then, inside the policy, the policy's; none may
/// come from the channel's callbacks of `IResendChannel`.
class AudioResendPolicySwitcher {
 public:
  /// `channel` outlives the switcher.
  explicit AudioResendPolicySwitcher(IResendChannel& channel);
  /// Stops the policy and joins its thread.
  ~AudioResendPolicySwitcher();
  AudioResendPolicySwitcher(const AudioResendPolicySwitcher&) = delete;
  AudioResendPolicySwitcher& operator=(const AudioResendPolicySwitcher&) = delete;

  // On the packet-delivering thread. Sequence numbers as they arrived.
  void onVoice(uint32_t uid, uint32_t seq);
  void onQualityVoice(uint32_t uid, uint32_t seq, std::span<const uint32_t> frameSeqs);

  void removeUser(uint32_t uid);
  /// Forgets every speaker, as after a sub-channel change.
  void reset();
  /// Ends the policy's thread, if it has one; it starts again with the next parameters that enable it.
  void stop();
  /// Kept for the policies made later too; may be null. Not owned.
  void setAudioEngine(protocol::audiosdk::IAudioEngine* engine);
  /// Changes to the batched policy or back, or paces the batched one.
  void onMultiResendParams(const protocol::session::PMultiResendParams& params);

  /// Any thread, no lock.
  ResendMode getMode() const { return m_mode.load(std::memory_order_relaxed); }

 private:
  IResendChannel& m_channel;
  std::mutex m_lock;  // guards the engine and the policy
  protocol::audiosdk::IAudioEngine* m_engine = nullptr;
  std::unique_ptr<IAudioResendPolicy> m_policy;
  AudioMultiResend* m_multi = nullptr;  // m_policy while in the batched mode
  std::atomic<ResendMode> m_mode{ResendMode::kNormal};
};
