#pragma once

#include <cstdint>
#include <span>

namespace protocol::audiosdk {
class IAudioEngine;
}

/// One way of asking for the voice packets that did not arrive. The switcher owns the policy and calls it under its
/// own lock, so calls never overlap; a policy's own thread, where it has one, takes only the policy's lock.
///
/// Sequence numbers are the speaker's as they arrived, odd ones included: a policy folds them itself.
class IAudioResendPolicy {
 public:
  virtual ~IAudioResendPolicy() = default;

  /// A packet that the engine takes whole.
  virtual void onVoice(uint32_t uid, uint32_t seq) = 0;
  /// A packet split into codec frames; `frameSeqs` are its frames' numbers in order, valid during the call.
  virtual void onQualityVoice(uint32_t uid, uint32_t seq, std::span<const uint32_t> frameSeqs) = 0;
  virtual void removeUser(uint32_t uid) = 0;
  virtual void reset() = 0;
  /// The engine that tells whether a missed packet is still wanted; may be null. Not owned.
  virtual void setAudioEngine(protocol::audiosdk::IAudioEngine* engine) = 0;
  /// Ends the policy's work; it returns when no thread of the policy runs any more.
  virtual void stop() = 0;
};
