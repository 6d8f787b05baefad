#pragma once

#include <cstdint>
#include <string>

#include "foundation/Tasks.h"
#include "platform/os/Relaxed.h"

class ISendQueueChannel;

/// Tells the server through the host, every ten seconds of talk, that this user speaks and since which packet. The
/// first packet of a spurt arms a ten-second tick, each tick disarms it, and the next packet arms it again.
///
/// Threads: pushers count packets, the task thread runs the tick and the packet dispatcher sets the permission; the
/// figures are relaxed, as the spurt count needs no order with anything else.
class SpeakingAnnouncer {
 public:
  /// A spurt must be longer than this before it is announced.
  static constexpr uint32_t kMinSpurtPackets = 70;

  explicit SpeakingAnnouncer(ISendQueueChannel& channel);
  SpeakingAnnouncer(const SpeakingAnnouncer&) = delete;
  SpeakingAnnouncer& operator=(const SpeakingAnnouncer&) = delete;
  ~SpeakingAnnouncer();

  /// An own packet was pushed.
  void countPacket(uint32_t pid, uint32_t seq);
  /// The talk stopped: the tick is disarmed and the spurt ends.
  void stop();
  /// Disarms the tick now; the caller must not be inside a task that the tick waits for.
  void close();

  void setCanSpeak(bool canSpeak) { m_canSpeak = canSpeak; }
  /// Whether a spurt is going on.
  bool talking() const { return m_spurtCount != 0; }

  /// The 16-byte token of an announcement, over its time, sub-channel, permission and user.
  static std::string token(uint32_t time, uint32_t pid, bool canSpeak, uint32_t uid);

 private:
  struct TimerSwitch {
    bool on = false;
  };

  void switchTimer(const TimerSwitch& change);
  void onTimer();

  ISendQueueChannel& m_channel;
  ProtoTimer<SpeakingAnnouncer> m_timer;
  os::Relaxed<uint32_t> m_spurtCount;
  os::Relaxed<uint32_t> m_lastPid, m_lastSeq;
  os::Relaxed<bool> m_canSpeak;
};
