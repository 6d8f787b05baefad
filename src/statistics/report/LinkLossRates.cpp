/*
 * Judges how well each media link delivers voice, over windows of played and lost packets. Receive
 * events record which sequence numbers each link brought, play events queue the packets that were
 * played, and loss events charge one loss to each listed link at once. When a window closes, the
 * queued packets are matched against the receive lists, and the resulting losses of the master and
 * slave links are folded into smoothed rates. The window then starts again from zero, while rates
 * and receive lists carry over.
 */
#include "statistics/report/LinkLossRates.h"

#include <algorithm>
#include <cmath>

#include "foundation/AudioLogCtrl.h"
#include "foundation/LogRecord.h"
#include "statistics/report/StatChannel.h"

namespace {

// The voice switch is asked for only under kFreeTrans. The forced values still update the rates,
// and log the total loss when the media state matches them.
enum MediaTransType : uint32_t { kFreeTrans = 0, kSingleForced = 1, kDoubleForced = 2 };
enum RoleSlot : uint32_t { kMasterSlot = 0, kSlaveSlot = 1 };

// Beyond a few losses a window counts only logarithmically, so one burst cannot swing the choice of links. The curve
// meets the straight line at 3, since 1.5 cubed is 3.375.
double weighedLoss(uint32_t loss) {
  constexpr double kKnee = 3.0;
  constexpr double kOffset = 3.375;
  const double x = loss;
  // Above the knee the steps flatten out: 3 losses weigh 3, 10 weigh about 5.8 and 48 about 9.6.
  return x > kKnee ? std::log(x - kKnee + kOffset) / std::log(1.5) : x;
}

}  // namespace

void LinkLossRates::subscribe(AudioEventSignalTable& signals) {
  signals.connect(this, &LinkLossRates::onPlayPacket);
  signals.connect(this, &LinkLossRates::onLossPacket);
  signals.connect(this, &LinkLossRates::onPlayFrame);
  signals.connect(this, &LinkLossRates::onLossFrame);
  signals.connect(this, &LinkLossRates::onDiscardFrame);
  signals.connectTo<AudioEventMessage_ReceivePacket, AudioEventMessage_ReceivePacket_O>(
      this, &LinkLossRates::onReceivePacket);
  signals.connect(this, &LinkLossRates::onClearDelay);
  signals.connect(this, &LinkLossRates::onLinkEvent);
  signals.connect(this, &LinkLossRates::onTimeOut);
}

void LinkLossRates::onPlayPacket(const AudioEventMessage_PlayPacket& message) {
  if (m_channel.hasUdpConnected()) countPlay(message.uid, message.seq);
}

void LinkLossRates::onPlayFrame(const AudioEventMessage_PlayFrame& message) {
  // Only the frame that completed its packet stands for that packet.
  if (message.packetSeq != 0 && m_channel.hasUdpConnected()) countPlay(message.uid, message.packetSeq);
}

void LinkLossRates::onLossPacket(const AudioEventMessage_LossPacket& /*message*/) {
  if (m_channel.hasUdpConnected()) countLoss();
}

void LinkLossRates::onLossFrame(const AudioEventMessage_LossFrame& message) {
  if (message.found && m_channel.hasUdpConnected()) countLoss();
}

void LinkLossRates::onDiscardFrame(const AudioEventMessage_DiscardFrame& message) {
  if (message.packetSeq != 0 && m_channel.hasUdpConnected()) countLoss();
}

void LinkLossRates::onReceivePacket(const AudioEventMessage_CommonReceivePacket& message) {
  if (!m_channel.hasUdpConnected()) return;
  const uint32_t link = m_channel.compIdByConnId(message.connId);
  if (link == kNoLinkId) return;
  auto& seqs = m_linkRecvSeqs[link][message.uid];
  // A full list gives its lowest up for the new one; a packet below them all would go at once.
  const bool full = seqs.size() >= kMaxSeqsPerSpeaker;
  if (!full || message.seq > seqs.frontKey()) {
    size_t at = seqs.lowerBound(message.seq);
    if (at == seqs.size() || seqs.keyAt(at) != message.seq) {
      if (full) {
        // Dropping the front moves each later position down by one, so the insert position
        // follows. It cannot pass zero: a full list gets here only with a number above its lowest,
        // for which lowerBound gives at least 1.
        seqs.popFront();
        --at;
      }
      seqs.insert(at, message.seq);
    }
  }
  // Lists the link with zero losses on its first packet and leaves a running count alone.
  // countLoss charges only links listed here.
  m_linkLosses.try_emplace(link, 0);
}

void LinkLossRates::onClearDelay(const AudioEventMessage_ClearDelay& /*message*/) {
  m_windowCount = 0;
  m_lossCount = 0;
  m_playedPackets.clear();
}

void LinkLossRates::onLinkEvent(const AudioEventMessage_LinkEvent& message) {
  // A named link loses all its history and is listed again with its next packet. Without a link
  // id, the rates of all links go and the window restarts, but the receive lists stay.
  if (message.linkId != kNoLinkId) {
    m_linkRates.erase(message.linkId);
    m_linkLosses.erase(message.linkId);
    m_linkRecvSeqs.erase(message.linkId);
    return;
  }
  m_linkRates.clear();
  resetWindow();
}

void LinkLossRates::onTimeOut(const AudioEventMessage_TimeOut& message) {
  if (message.tick % 2 != 0) return;
  // Closes windows that were filled by plays, since countPlay does not evaluate. On an even tick
  // 49 events are evaluated, while 48 or fewer are dropped.
  if (m_windowCount > kWindowEvents) {
    evaluate();
    return;
  }
  m_playedPackets.clear();
  resetWindow();
}

void LinkLossRates::countPlay(uint32_t uid, uint32_t seq) {
  ++m_windowCount;
  m_playedPackets.emplace_back(uid, seq);
}

void LinkLossRates::countLoss() {
  ++m_windowCount;
  ++m_lossCount;
  // What nobody could play, no link brought.
  for (auto& [link, losses] : m_linkLosses) ++losses;
  if (m_windowCount >= kWindowEvents) evaluate();
}

void LinkLossRates::evaluate() {
  // Each packet counts once, however often it was reported.
  std::sort(m_playedPackets.begin(), m_playedPackets.end());
  m_playedPackets.erase(std::unique(m_playedPackets.begin(), m_playedPackets.end()), m_playedPackets.end());
  for (const auto& [uid, seq] : m_playedPackets) {
    for (const auto& [link, speakers] : m_linkRecvSeqs) {
      const auto speaker = speakers.find(uid);
      // Having no list for the speaker counts the same as a list without the number. If a played
      // packet came over link 1 alone, link 2 gains one loss.
      if (speaker == speakers.end() || !speaker->second.contains(seq)) ++m_linkLosses[link];
    }
  }
  m_playedPackets.clear();
  decide();
}

// Rates change only if both roles are filled and the links to be weighed are in the loss table.
// The window is reset on every path, so losses that could not be used do not leak into the next
// one.
void LinkLossRates::decide() {
  const uint32_t transType = m_channel.mediaTransType();
  const uint32_t master = m_channel.roleLinkId(kMasterSlot);
  const uint32_t slave = m_channel.roleLinkId(kSlaveSlot);
  const auto masterLoss = m_linkLosses.find(master);
  const auto slaveLoss = m_linkLosses.find(slave);
  bool ask = false;
  if (master != kNoLinkId && slave != kNoLinkId) {
    if (m_channel.isSingleMedia()) {
      if (masterLoss != m_linkLosses.end()) {
        // With single media the slave's loss is left out, which kNoLinkId signals to
        // updateLossPacketVec.
        updateLossPacketVec(master, masterLoss->second, kNoLinkId, 0);
        if (transType == kSingleForced) ASDK_LOG("total loss packet number ", m_lossCount);
        ask = transType == kFreeTrans;
      }
    } else if (m_channel.isDoubleMedia()) {
      if (masterLoss != m_linkLosses.end() && slaveLoss != m_linkLosses.end()) {
        updateLossPacketVec(master, masterLoss->second, slave, slaveLoss->second);
        if (transType == kDoubleForced) ASDK_LOG("total loss packet number ", m_lossCount);
        ask = transType == kFreeTrans;
      }
    }
  }
  if (ask) m_channel.askVoiceSwitch();
  resetWindow();
}

void LinkLossRates::updateLossPacketVec(uint32_t mainId, uint32_t mainLoss, uint32_t slaveId, uint32_t slaveLoss) {
  // Both rates are computed before the map is cleared, because smooth reads the old ones from it.
  const LinkLossRate main = smooth(mainId, mainLoss);
  const bool hasSlave = slaveId != kNoLinkId;
  const LinkLossRate slave = hasSlave ? smooth(slaveId, slaveLoss) : LinkLossRate{};
  // Only the links now in the two roles keep their history.
  m_linkRates.clear();
  m_linkRates[mainId] = main;
  if (hasSlave) m_linkRates[slaveId] = slave;
  if (!hasSlave) {
    ASDK_LOG("main loss ", mainLoss, ", main double rate ", main.fastRate);
    return;
  }
  SIBLING_LOG_RECORD("AudioStatReportLinkLossRate::updateLossPacketVec")
      << "main loss " << mainLoss << ", main single rate " << main.slowRate << ", slave loss " << slaveLoss
      << ", slave single rate " << slave.slowRate;
}

LinkLossRate LinkLossRates::smooth(uint32_t id, uint32_t loss) const {
  const auto found = m_linkRates.find(id);
  // A link's first window only opens its history.
  if (found == m_linkRates.end()) return LinkLossRate{.count = 1};
  LinkLossRate rate = found->second;
  ++rate.count;
  const double x = weighedLoss(loss);
  // The weight belongs to the old rate, so the smaller weight reacts faster. With the default
  // weights and rates still at zero, 10 losses weigh 5.77 and give a fast rate of 0.7 x 5.77 =
  // 4.04 and a slow one of 0.3 x 5.77 = 1.73.
  rate.fastRate = (1 - m_fastWeight) * x + m_fastWeight * rate.fastRate;
  rate.slowRate = (1 - m_slowWeight) * x + m_slowWeight * rate.slowRate;
  return rate;
}

void LinkLossRates::resetWindow() {
  m_windowCount = 0;
  m_lossCount = 0;
  // The links keep their entries, so countLoss can go on charging them in the next window.
  for (auto& [link, losses] : m_linkLosses) losses = 0;
}
