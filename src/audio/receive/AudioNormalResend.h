#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "audio/receive/IAudioResendPolicy.h"

class IResendChannel;

/// Asks for each missed packet with a request of its own, as soon as a short gap shows. A long gap is left alone:
/// by the time the requests were answered, the packets would be too late to play.
class AudioNormalResend final : public IAudioResendPolicy {
 public:
  /// The most packets of one gap that are asked for.
  static constexpr uint32_t kMaxMissing = 20;
  /// A packet at most this far below the newest is a late or resent one.
  static constexpr uint32_t kLateWindow = 1000;
  /// After this many packets far below the newest, the speaker is taken to have started afresh.
  static constexpr uint32_t kBehindBeforeRestart = 10;

  explicit AudioNormalResend(IResendChannel& channel);

  void onVoice(uint32_t uid, uint32_t seq) override;
  void onQualityVoice(uint32_t uid, uint32_t seq, std::span<const uint32_t> frameSeqs) override;
  void removeUser(uint32_t uid) override;
  void reset() override {}
  void setAudioEngine(protocol::audiosdk::IAudioEngine* /*engine*/) override {}
  void stop() override {}

 private:
  struct Speaker {
    uint32_t lastSeq = 0;  ///< The newest original that arrived.
    uint32_t behind = 0;   ///< Packets far below `lastSeq` since the last one above it.
  };

  void onPacket(uint32_t uid, uint32_t seq, bool quality);
  void askFor(uint32_t uid, uint32_t lastSeq, uint32_t missing, bool quality);

  IResendChannel& m_channel;
  std::mutex m_lock;  // guards m_speakers
  std::unordered_map<uint32_t, Speaker> m_speakers;
};
