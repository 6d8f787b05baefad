#pragma once

#include <cstdint>
#include <map>
#include <mutex>

#include "foundation/AudioEventSignalTable.h"
#include "platform/os/Relaxed.h"
#include "protocol/StatisticsQuality.h"
#include "protocol/StatisticsTracking.h"

class StatChannel;

/// Play and loss by voice kind, told to the host each minute; speaking announcements that came without voice, told
/// to the host each time and to the proxies when nothing arrives at all; and every fifteen minutes both, with a few
/// figures of the links, for the server.
///
/// Threads: announcements arrive on the threads that deliver session packets, everything else on the task thread.
class QualityReport : public AudioEventSubscriber {
 public:
  /// Announcements that find the received-packet count unchanged this many times in a row tell the proxies.
  static constexpr uint32_t kStillAnnouncements = 6;
  /// Announcements in the report's first seconds are not weighed.
  static constexpr int64_t kWarmUpSeconds = 10;

  /// The channel outlives this.
  explicit QualityReport(StatChannel& channel);

  /// Connects, in this order: packet play, packet loss, frame play, frame loss, discard, announcement, tick, connect
  /// attempt, login.
  void subscribe(AudioEventSignalTable& signals) override;

  /// Tells the host the minute in progress and sends the period so far; for the end of the channel.
  void sendPartialPeriod();

  void onPlay(const AudioEventMessage_PlayOrLoss& message);
  void onLoss(const AudioEventMessage_PlayOrLoss& message);
  void onReceiveIAmSpeaking(const AudioEventMessage_ReceiveIAmSpeaking& message);
  void onTimeOut(const AudioEventMessage_TimeOut& message);
  void onConnectToMP(const AudioEventMessage_ConnectToMP& message);
  void onMPConnected(const AudioEventMessage_MPConnected& message);

 private:
  struct KindStat {
    uint32_t total = 0, loss = 0;
  };

  void reportMinute();
  void sendPer15M();
  void resetStat();

  StatChannel& m_channel;
  protocol::session::PAudioStatPer15M m_per15M;
  std::map<uint32_t, KindStat> m_voiceKindStat;
  // Counted where announcements arrive, taken on the task thread.
  os::Relaxed<uint32_t> m_noticeCount;
  os::Relaxed<uint32_t> m_noAudioCount;
  MediaLinkPingStat m_lastPingStat;
  uint32_t m_masterTcpConnects = 0;
  uint32_t m_tcpLogins = 0;
  uint32_t m_lastRecvVoicePkts15M = 0;
  int64_t m_startTime;
  /// Counted on the task thread, read where announcements arrive.
  os::Relaxed<uint32_t> m_playCount;

  // Guards what only announcements touch, since two links may deliver them at once.
  std::mutex m_announceLock;
  uint32_t m_lastRecvVoicePkts = 0;
  uint32_t m_sameRecvCount = 0;
  uint32_t m_lastPlayCount = 0;
};
