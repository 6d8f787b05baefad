#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "audio/receive/IAudioResendPolicy.h"
#include "audio/receive/MultiResendUser.h"
#include "platform/os/Clock.h"
#include "platform/os/Relaxed.h"
#include "protocol/Resend.h"

class IResendChannel;

/// Asks for missed packets in batches: a NAK as soon as a gap shows, then, from a thread of its own, a NAK every
/// round for what is still missing and for the speakers that went quiet.
///
/// Packets come through the switcher's lock; the round takes only the policy's lock, and sends after leaving it.
/// `setParams` and `stop` come through the switcher too, and are not to be called from the channel's callbacks.
class AudioMultiResend final : public IAudioResendPolicy {
 public:
  /// Of a larger gap, only the newest this many are asked for.
  static constexpr uint32_t kMaxAskedAtOnce = 40;
  /// A speaker silent for longer than this is forgotten, at most one sweep period late.
  static constexpr uint32_t kIdleUserMs = 60'000;
  /// With this many packets asked for, a NAK goes once more.
  static constexpr uint32_t kCountForThirdCopy = 3;
  static constexpr uint32_t kDefaultNoDataMs = 200;
  static constexpr uint32_t kMinMaxResendMs = 400;
  static constexpr uint32_t kDefaultRoundMs = 100;

  /// `engine` may be null; it is not owned.
  AudioMultiResend(IResendChannel& channel, protocol::audiosdk::IAudioEngine* engine);
  /// Stops the round thread.
  ~AudioMultiResend() override;
  AudioMultiResend(const AudioMultiResend&) = delete;
  AudioMultiResend& operator=(const AudioMultiResend&) = delete;

  /// Takes the server's pacing and starts the round thread if it is not running.
  void setParams(const protocol::session::PMultiResendParams& params);

  void onVoice(uint32_t uid, uint32_t seq) override;
  void onQualityVoice(uint32_t uid, uint32_t seq, std::span<const uint32_t> frameSeqs) override;
  void removeUser(uint32_t uid) override;
  void reset() override;
  void setAudioEngine(protocol::audiosdk::IAudioEngine* engine) override;
  /// Forgets every speaker and joins the round thread; the next `setParams` starts it again.
  void stop() override;

 private:
  void onPacket(uint32_t uid, uint32_t seq, uint32_t frameSeq, bool quality);
  void askAtOnce(uint32_t uid, MultiResendUser& user, uint32_t seq, uint32_t frameSeq, uint32_t now);
  void runRound();
  /// Puts the speaker into the round's NAK if it has something to ask; returns the packets it asks for.
  uint32_t addToRound(uint32_t uid, MultiResendUser& user, uint32_t now);
  void forgetIdleUsers(uint32_t now);
  void reportSegments(uint32_t uid, const protocol::session::PVoiceNakPerUser& entry, bool quality, uint32_t now);
  /// Numbers a NAK and signs it with the own uid. Under the lock.
  void stamp(protocol::session::PVoiceNak& nak);
  /// Sends the copies of a NAK that asks for `count` packets, then tells the host.
  void send(const protocol::session::PVoiceNak& nak, uint32_t count);

  IResendChannel& m_channel;

  std::mutex m_lock;  // guards everything down to m_lastSweepMs
  std::map<uint32_t, MultiResendUser> m_users;
  protocol::session::PVoiceNak m_nak;  // the NAK sent at once; its counter and own uid serve every NAK
  protocol::audiosdk::IAudioEngine* m_engine;
  uint32_t m_noDataMs = kDefaultNoDataMs;
  uint32_t m_maxResendMs = kMinMaxResendMs;
  uint32_t m_lastSweepMs = 0;

  os::Relaxed<uint32_t> m_roundMs{kDefaultRoundMs};
  os::Relaxed<bool> m_stopped{true};
  protocol::session::PVoiceNak m_roundNak;  // the round thread's own

  std::mutex m_workerLock;  // guards m_worker; never held with m_lock
  std::unique_ptr<os::IWorker> m_worker;
};
