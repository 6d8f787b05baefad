/*
 * Tallies played and lost voice per voice kind, and speaking announcements that found nothing
 * newly played, and packs both into one record for each fifteen minutes. The playback handlers
 * fill a per-kind map, which reportMinute empties into the record as plain words. sendPer15M adds
 * the announcement figures, sends the record if it holds anything and clears it for the next
 * period. Announcements arrive on other threads, so their two totals are atomic and their
 * remaining state sits behind a lock.
 */
#include "statistics/report/QualityReport.h"

#include "platform/os/Clock.h"
#include "statistics/report/StatChannel.h"

namespace {

// The keys of the link state in the fifteen-minute report.
enum LinkStateKey : uint32_t {
  kHasEngine = 1,
  kMasterTcpConnects = 2,
  kTcpLogins = 3,
  kRecvVoicePkts = 4,
  kProxyCount = 5,
  kPendingRequests = 6,
  kListsReceived = 7,
};

}  // namespace

// The version, uid and sid are copied into the record once, here; resetStat empties only the two
// word lists, so these three stay for each later period.
QualityReport::QualityReport(StatChannel& channel) : m_channel(channel), m_startTime(os::nowSeconds()) {
  resetStat();
  const StatBaseInfo& base = m_channel.baseInfo();
  m_per15M.version = base.clientVersion;
  m_per15M.uid = base.uid;
  m_per15M.sid = base.sid;
}

void QualityReport::subscribe(AudioEventSignalTable& signals) {
  signals.connectTo<AudioEventMessage_PlayPacket>(this, &QualityReport::onPlay);
  signals.connectTo<AudioEventMessage_LossPacket>(this, &QualityReport::onLoss);
  // Packets and frames share the same two handlers, so a kind's total mixes both sorts of event,
  // and a discarded frame counts as a loss.
  signals.connectTo<AudioEventMessage_PlayFrame>(this, &QualityReport::onPlay);
  signals.connectTo<AudioEventMessage_LossFrame, AudioEventMessage_DiscardFrame>(this, &QualityReport::onLoss);
  signals.connect(this, &QualityReport::onReceiveIAmSpeaking);
  signals.connect(this, &QualityReport::onTimeOut);
  signals.connect(this, &QualityReport::onConnectToMP);
  signals.connect(this, &QualityReport::onMPConnected);
}

void QualityReport::sendPartialPeriod() {
  reportMinute();
  sendPer15M();
}

void QualityReport::onPlay(const AudioEventMessage_PlayOrLoss& /*message*/) {
  ++m_voiceKindStat[m_channel.voiceKind()].total;
  ++m_playCount;
}

// A loss also raises the total, so 8 plays and 2 losses give total 10, loss 2. It leaves
// m_playCount alone: an announcement that follows nothing but losses still counts as one without
// audio.
void QualityReport::onLoss(const AudioEventMessage_PlayOrLoss& /*message*/) {
  KindStat& stat = m_voiceKindStat[m_channel.voiceKind()];
  ++stat.total;
  ++stat.loss;
}

void QualityReport::onConnectToMP(const AudioEventMessage_ConnectToMP& message) {
  if (message.isTcp && message.isMaster) ++m_masterTcpConnects;
}

void QualityReport::onMPConnected(const AudioEventMessage_MPConnected& message) {
  if (message.isTcp) ++m_tcpLogins;
}

void QualityReport::onReceiveIAmSpeaking(const AudioEventMessage_ReceiveIAmSpeaking& message) {
  const int64_t age = os::nowSeconds() - m_startTime;
  if (age < kWarmUpSeconds) return;
  // An announcement from an ignored speaker counts as a notice but never as missing audio, and it
  // leaves the remembered packet and play counts untouched.
  if (m_channel.isIgnoreVoice(message.uid)) {
    ++m_noticeCount;
    m_channel.notifyReceiveNoAudio(0, 1);
    return;
  }
  uint32_t flag = 0;
  {
    const std::lock_guard guard(m_announceLock);
    const uint32_t received = m_channel.recvVoicePkts();
    // Counts how often in a row the received total stood still. If it moves to 50 and then stays
    // there, the announcements see 0, 1, 2 and so on; the proxies are told at 6, 12, 18. The test
    // against 0 is needed because 0 % 6 is 0 too.
    m_sameRecvCount = received == m_lastRecvVoicePkts ? m_sameRecvCount + 1 : 0;
    m_lastRecvVoicePkts = received;
    if (m_channel.hasAudioEngine() && m_sameRecvCount != 0 && m_sameRecvCount % kStillAnnouncements == 0) {
      const auto notice =
          protocol::session::PIReceiveNoAudio::of(0u, m_channel.ownUid(), message.pid, message.uid, message.proxyIp);
      m_channel.sendOverLinks(protocol::session::PIReceiveNoAudio::kUri, notice);
    }
    const uint32_t played = m_playCount;
    if (played == m_lastPlayCount) {
      flag = 1;
      ++m_noAudioCount;
    }
    ++m_noticeCount;
    m_lastPlayCount = played;
  }
  // The flag is carried out of the block in a local so that the host is called after the lock is
  // released.
  m_channel.notifyReceiveNoAudio(flag, 1);
}

void QualityReport::onTimeOut(const AudioEventMessage_TimeOut& message) {
  // The minute goes first: at a tick that ends both, its counts must be in the record before
  // sendPer15M sends it, or they would slip into the next period.
  if (message.endsMinutes(1)) reportMinute();
  if (message.endsMinutes(15)) sendPer15M();
}

void QualityReport::reportMinute() {
  if (m_voiceKindStat.empty()) return;
  std::vector<uint32_t>& block = m_per15M.voiceKindStat;
  // Each minute adds a count of kinds, then kind, total and loss for each in ascending order. Kind
  // 1 with 10 and 2 and kind 3 with 4 and 0 give 2, 1, 10, 2, 3, 4, 0. A minute without voice adds
  // nothing, not even a 0.
  block.push_back(static_cast<uint32_t>(m_voiceKindStat.size()));
  // The early return for an empty map makes std::prev valid here.
  const auto last = std::prev(m_voiceKindStat.end());
  for (auto at = m_voiceKindStat.begin(); at != m_voiceKindStat.end(); ++at) {
    const auto& [kind, stat] = *at;
    // The host has always read the last kind's loss this way, above its total.
    const uint32_t loss = at == last ? stat.total + stat.loss + 1 : stat.loss;
    m_channel.notifyVoiceQuality(kind, loss, stat.total);
    block.insert(block.end(), {kind, stat.total, stat.loss});
  }
  m_voiceKindStat.clear();
}

void QualityReport::sendPer15M() {
  // Announcements go on arriving meanwhile; those belong to the next period.
  const uint32_t notices = m_noticeCount.exchange(0);
  const uint32_t noAudio = m_noAudioCount.exchange(0);
  if (notices != 0) {
    m_per15M.noAudioStat.insert(m_per15M.noAudioStat.end(), {noAudio, notices});
    const MediaLinkPingStat pings = m_channel.pingStat();
    const uint32_t received = m_channel.recvVoicePkts();
    // The list is two words long when audio always followed, and six when it did not, the last
    // four being ping differences.
    if (noAudio != 0) {
      const MediaLinkPingStat& last = m_lastPingStat;
      m_per15M.noAudioStat.insert(
          m_per15M.noAudioStat.end(),
          {pings.sendTCPPingCount - last.sendTCPPingCount, pings.recvTCPPingResCount - last.recvTCPPingResCount,
           pings.sendUDPPingCount - last.sendUDPPingCount, pings.recvUDPPingResCount - last.recvUDPPingResCount});
      std::map<uint32_t, uint32_t>& state = m_per15M.linkState;
      state[kHasEngine] = m_channel.hasAudioEngine() ? 1 : 0;
      state[kMasterTcpConnects] = m_masterTcpConnects;
      state[kTcpLogins] = m_tcpLogins;
      state[kRecvVoicePkts] = received - m_lastRecvVoicePkts15M;
      state[kProxyCount] = m_channel.proxyCount();
      state[kPendingRequests] = m_channel.pendingRequests();
      state[kListsReceived] = m_channel.listsReceived();
    }
    // These baselines move only in a period that had announcements, so the next differences reach
    // back to the last such period, not always fifteen minutes.
    m_lastPingStat = pings;
    m_lastRecvVoicePkts15M = received;
    m_masterTcpConnects = 0;
    m_tcpLogins = 0;
  }
  if (!m_per15M.noAudioStat.empty() || !m_per15M.voiceKindStat.empty())
    m_channel.sendToHost(protocol::session::PAudioStatPer15M::kUri, m_per15M);
  resetStat();
}

void QualityReport::resetStat() {
  constexpr size_t kNoAudioWords = 2;
  // One kind heard in each of fifteen minutes takes 15 * 4 = 60 words and fits; two kinds take 15
  // * 7 = 105 and make the list grow.
  constexpr size_t kVoiceKindWords = 100;
  m_per15M.noAudioStat.clear();
  m_per15M.noAudioStat.reserve(kNoAudioWords);
  m_per15M.voiceKindStat.clear();
  m_per15M.voiceKindStat.reserve(kVoiceKindWords);
}
