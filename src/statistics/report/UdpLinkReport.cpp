/*
 * Measures one UDP link by subtracting remembered baselines from running counts. A login sets the
 * baselines; after that each count notice from the proxy is answered with a loss record, and each
 * minute tick sends a summary of play, loss and sends. The notice path and the minute path keep
 * separate baselines, so neither disturbs the other's differences.
 */
#include "statistics/report/UdpLinkReport.h"

#include "foundation/AudioLogCtrl.h"
#include "foundation/LogRecord.h"
#include "platform/os/Clock.h"
#include "platform/tamrin/ProtoHelper.h"
#include "statistics/report/StatChannel.h"

// The three records are members that are reused for each send, so the uid is stamped once and the
// later code fills in only the counts.
UdpLinkReport::UdpLinkReport(StatChannel& channel, UdpStatLink& link, const PacketFrameTally* tally)
    : m_channel(channel), m_link(link), m_tally(tally) {
  const uint32_t uid = m_channel.baseInfo().uid;
  m_pkgNum4.uid = m_pkgNum5.uid = m_pkgLoss.uid = uid;
}

void UdpLinkReport::subscribe(AudioEventSignalTable& signals) { signals.connect(this, &UdpLinkReport::onTimeOut); }

// Without a tally the counters are all zero, so the differences come out as 0 and the reports are
// still sent.
PacketFrameCounters UdpLinkReport::currentCounters() const {
  return m_tally != nullptr ? m_tally->getCounters() : PacketFrameCounters{};
}

void UdpLinkReport::onLinkConnected() {
  m_recvCount = 0;
  m_sendCount = 0;
  m_lastSvrCount = 0;
  m_counterSnap = currentCounters();
  // m_sendBase keeps the login value, while m_counterSnap moves on with each reported minute.
  m_sendBase = m_counterSnap.sentPackets.load();
}

AudioEventMessage_UdpDownLink UdpLinkReport::onNotifyVoicePkgNum(uint32_t svrCount) {
  // Both figures cover the time since the previous notice, or since login for the first. If the
  // proxy says 500 and later 620, and 115 packets came in between, the record holds 120 sent and
  // 115 received. The exchange takes and zeroes the count in one step, so a packet arriving
  // meanwhile falls to the next notice.
  m_pkgLoss.svrSentCount = svrCount - m_lastSvrCount;
  m_pkgLoss.clientRecvCount = m_recvCount.exchange(0);
  m_pkgLoss.time = os::nowMs();
  m_link.sendRecord(protocol::session::PNotifyVoicePkgLoss::kUri, m_pkgLoss);
  ASDK_LOG("clientRecvCount = ", m_pkgLoss.clientRecvCount, ", svrSentCount=", m_pkgLoss.svrSentCount);
  m_lastSvrCount = svrCount;
  AudioEventMessage_UdpDownLink message;
  message.svrSentCount = m_pkgLoss.svrSentCount;
  message.clientRecvCount = m_pkgLoss.clientRecvCount;
  return message;
}

void UdpLinkReport::onTimeOut(const AudioEventMessage_TimeOut& message) {
  // A minute that is skipped here leaves the snapshot where it was, so the next report covers the
  // skipped time as well.
  if (message.endsMinutes(1) && m_link.isLoggedInMaster()) calUdpLinkData();
}

void UdpLinkReport::calUdpLinkData() {
  const PacketFrameCounters c = currentCounters();
  // This is a reference, so m_counterSnap must not be assigned until all differences have been
  // taken; earlier, they would all become 0.
  const PacketFrameCounters& s = m_counterSnap;
  // Adds packets and frames of known packets: 1200 against 900 packets and 50 against 40 such
  // frames give 310.
  const uint32_t play =
      (c.playedPackets - s.playedPackets) + (c.playedFramesOfKnownPacket - s.playedFramesOfKnownPacket);
  const uint32_t loss = (c.lostPackets - s.lostPackets) + (c.lostFramesOfKnownPacket - s.lostFramesOfKnownPacket);
  // The two send figures run from login, unlike play and loss, which cover the time since the last
  // snapshot.
  const uint32_t sent = c.sentPackets - m_sendBase;
  const uint32_t linkSent = m_sendCount + 1;
  const bool otherSpeaker = m_channel.hasOtherSpeaker();
  const std::string peer = ProtoHelper::IPToString(m_link.getPeerIp());
  const char* const kSource = "AudioStatReportUdpLink::calUdpLinkData";
  if (m_channel.hasFrameTransMode()) {
    protocol::session::PNotifyVoicePkgNum5& r = m_pkgNum5;
    r.linkSendCount = linkSent;
    r.playVoiceNum = play;
    r.lossVoiceNum = loss;
    r.voiceSendNum = sent;
    r.playFrameNum = c.playedFrames - s.playedFrames;
    r.lossFrameNum = c.lostFrames - s.lostFrames;
    r.discardFrameNum = c.discardedFrames - s.discardedFrames;
    r.otherVideoPublisher = otherSpeaker;
    m_link.sendRecord(protocol::session::PNotifyVoicePkgNum5::kUri, r);
    LOG_RECORD(kSource) << peer << "  Play_Voice_Number = " << play << ", Loss_Voice_Number = " << loss
                        << ", Total voiceSendNum = " << sent << ", Play_Frame_Number= " << r.playFrameNum
                        << ", Loss_Frame_Number = " << r.lossFrameNum
                        << ", Discard_Frame_Number = " << r.discardFrameNum << ", Total link sendCount = " << linkSent;
  } else {
    protocol::session::PNotifyVoicePkgNum4& r = m_pkgNum4;
    r.linkSendCount = linkSent;
    r.playVoiceNum = play;
    r.lossVoiceNum = loss;
    r.voiceSendNum = sent;
    r.otherVideoPublisher = otherSpeaker;
    m_link.sendRecord(protocol::session::PNotifyVoicePkgNum4::kUri, r);
    LOG_RECORD(kSource) << peer << "  Play_Voice_Number = " << play << ", Loss_Voice_Number = " << loss
                        << ", Total voiceSendNum = " << sent << ", Total link sendCount = " << linkSent;
  }
  // Stores the reading the report was made from, not a fresh one, so whatever was counted during
  // the send goes into the next minute.
  m_counterSnap = c;
}
