#pragma once

#include <cstdint>

#include "foundation/AudioEventSignalTable.h"
#include "platform/os/Relaxed.h"
#include "protocol/StatisticsUdpLink.h"
#include "statistics/report/UdpStatLink.h"
#include "statistics/trace/PacketFrameTally.h"

class StatChannel;

/// The voice traffic of one UDP media link: it answers the proxy's count notices with what arrived, and each minute,
/// while its link is a logged-in master, tells the proxy what was played, lost and sent.
///
/// Threads: receives and notices are counted on the link's network thread, sends on whichever thread sends, and the
/// tick runs on the task thread; the counts are atomic.
class UdpLinkReport : public AudioEventSubscriber {
 public:
  /// The channel, the link and the tally outlive this; the tally has the channel's running play, loss and send
  /// counts, and may be null.
  UdpLinkReport(StatChannel& channel, UdpStatLink& link, const PacketFrameTally* tally);

  /// Connects the tick.
  void subscribe(AudioEventSignalTable& signals) override;

  void addSendCount() { ++m_sendCount; }
  void addRecvCount() { ++m_recvCount; }
  /// The link has logged in: the counts start over.
  void onLinkConnected();
  /// The proxy's count of what it sent; answers it, and returns the message for the user trace.
  AudioEventMessage_UdpDownLink onNotifyVoicePkgNum(uint32_t svrCount);
  void onTimeOut(const AudioEventMessage_TimeOut& message);

 private:
  PacketFrameCounters currentCounters() const;
  void calUdpLinkData();

  StatChannel& m_channel;
  UdpStatLink& m_link;
  const PacketFrameTally* m_tally;
  protocol::session::PNotifyVoicePkgNum4 m_pkgNum4;
  protocol::session::PNotifyVoicePkgNum5 m_pkgNum5;
  protocol::session::PNotifyVoicePkgLoss m_pkgLoss;
  os::Relaxed<uint32_t> m_recvCount;
  os::Relaxed<uint32_t> m_sendCount;
  os::Relaxed<uint32_t> m_lastSvrCount;
  os::Relaxed<uint32_t> m_sendBase;
  // Taken at login on the network thread and after each minute on the task thread; each word is read whole.
  PacketFrameCounters m_counterSnap;
};
