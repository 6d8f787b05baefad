/*
 * Gathers voice loss figures on three clocks and sends them as statistics messages. Play and loss
 * events update per-speaker counters and loss runs; each minute the traces are scanned for losses
 * whose packet arrived late; every five minutes the run counters are flattened into word lists;
 * every fifteen minutes RTT samples are averaged, the messages sent and the totals zeroed.
 * Collecting has to come before sending, because sending ends with the reset. Parity and
 * low-bit-rate counters are raised directly in the structures that are later sent.
 */
#include "statistics/report/PacketLossReport.h"

#include <algorithm>

#include "foundation/LogRecord.h"
#include "statistics/report/StatChannel.h"
#include "statistics/trace/FrameTraceBook.h"
#include "statistics/trace/PacketTraceBook.h"

namespace {

// countLoss adds the step to the last number to recognise a direct neighbour.
constexpr uint32_t kPacketSeqStep = 2;
constexpr uint32_t kFrameSeqStep = 1;
constexpr uint32_t kLossStatBit = 0x40;
constexpr uint32_t kMaxLateLosses = 500;
constexpr size_t kSamplesPerGroup = 6;
constexpr uint32_t kWordsPerLateLoss = 4;

/// Counts the minute's losses of one speaker, and those whose packet came after all.
template <class Records, class ReceiveTimes>
void countLate(protocol::session::PPkgLossStat3& stat, uint32_t uid, const Records& records,
               ReceiveTimes&& receiveTimesOf) {
  stat.totalCount += static_cast<uint32_t>(records.size());
  for (const auto& [seq, record] : records) {
    if ((record.state & protocol::session::kTraceLost) == 0) continue;
    ++stat.lostCount;
    const std::vector<uint32_t>* times = receiveTimesOf(record);
    // A loss is late only if the first listed arrival comes after the loss time. The strict
    // comparison also keeps the unsigned difference below from wrapping.
    if (times == nullptr || times->empty() || times->front() <= record.lossTime) continue;
    ++stat.lateCount;
    // lateCount has already been raised, so details stop after 499 late losses, or 1996 words;
    // further ones are just counted.
    if (stat.lateCount < kMaxLateLosses) {
      stat.lateLossDetail.insert(stat.lateLossDetail.end(),
                                 {uid, seq, times->front() - record.lossTime, uint32_t{record.jitterTime}});
    }
  }
}

}  // namespace

void LossRunStat::closeRun() {
  if (curLossRun == 0) return;
  // The key is the run length minus 1, capped: a run of 3 goes under 2, a run of 55 under 39.
  // curLossRun is left as it is, so the caller must then start a new run or discard the entry, or
  // the same run would be counted twice.
  ++lossRunHist[std::min(curLossRun, kMaxRun) - 1];
}

PacketLossReport::PacketLossReport(StatChannel& channel, const PacketTraceBook& packets, const FrameTraceBook& frames)
    : m_channel(channel), m_packetTrace(packets), m_frameTrace(frames) {
  resetStat();
  const StatBaseInfo& base = m_channel.baseInfo();
  // resetStat leaves these identity fields alone, so filling them once here serves each later
  // period.
  m_pkgLossDistr.uid = m_pkgLossStat.uid = m_frameLossStat.uid = m_fecStat.uid = m_lbrStat.uid = base.uid;
  m_pkgLossDistr.sid = m_pkgLossStat.sid = m_frameLossStat.sid = m_fecStat.sid = m_lbrStat.sid = base.sid;
  m_pkgLossDistr.ispType = base.ispType;
  m_pkgLossDistr.version = m_pkgLossStat.version = m_frameLossStat.version = base.clientVersion;
}

void PacketLossReport::subscribe(AudioEventSignalTable& signals) {
  signals.connect(this, &PacketLossReport::onPlayPacket);
  signals.connect(this, &PacketLossReport::onPlayFrame);
  signals.connect(this, &PacketLossReport::onLossPacket);
  // Discarded frames share the handler of lost ones and so enter the same counts and runs.
  signals.connectTo<AudioEventMessage_LossFrame, AudioEventMessage_DiscardFrame>(this, &PacketLossReport::onLossFrame);
  signals.connect(this, &PacketLossReport::onAudioClip);
  signals.connect(this, &PacketLossReport::onRttJitterCal);
  signals.connect(this, &PacketLossReport::onTimeOut);
  signals.connect(this, &PacketLossReport::onFecReceive);
  signals.connect(this, &PacketLossReport::onFecSent);
  signals.connect(this, &PacketLossReport::onReceivePacket);
  signals.connect(this, &PacketLossReport::onSendFrame);
}

void PacketLossReport::sendPartialPeriod() {
  // The open loss counters and RTT samples must be in the message before it is sent. The late-loss
  // totals cover the minutes already collected.
  collectLossDistr();
  collectRttJitter();
  sendAudioStat();
}

void PacketLossReport::onPlayPacket(const AudioEventMessage_PlayPacket& message) {
  LossRunStat& stat = m_packetLoss[message.uid];
  ++stat.totalCount;
  stat.codecType = static_cast<uint32_t>(m_channel.lastRecvCodecType());
  stat.lastPlaySeq = message.seq;
}

void PacketLossReport::onPlayFrame(const AudioEventMessage_PlayFrame& message) {
  LossRunStat& stat = m_frameLoss[message.uid];
  ++stat.totalCount;
  stat.codecType = static_cast<uint32_t>(m_channel.lastRecvCodecType());
  stat.lastPlaySeq = message.seq;
  ++(message.flag != 0 ? m_lbrStat.playLBR : m_lbrStat.playNormal);
}

void PacketLossReport::onLossPacket(const AudioEventMessage_LossPacket& message) {
  countLoss(m_packetLoss[message.uid], message.seq, kPacketSeqStep);
}

void PacketLossReport::onLossFrame(const AudioEventMessage_PlayOrLoss& message) {
  countLoss(m_frameLoss[message.uid], message.seq, kFrameSeqStep);
}

void PacketLossReport::countLoss(LossRunStat& stat, uint32_t seq, uint32_t step) {
  ++stat.totalCount;
  ++stat.lostCount;
  stat.codecType = static_cast<uint32_t>(m_channel.lastRecvCodecType());
  // With step 2, a play of 10 followed by losses of 12 and 14 gives one loss after play, for 12,
  // and a run of 2. A later loss of 20 closes that run and opens another.
  if (stat.lastPlaySeq + step == seq) ++stat.lossAfterPlayCount;
  if (stat.lastLossSeq + step == seq) {
    ++stat.curLossRun;
  } else {
    stat.closeRun();
    stat.curLossRun = 1;
  }
  stat.lastLossSeq = seq;
}

void PacketLossReport::onAudioClip(const AudioEventMessage_AudioClip& /*message*/) { ++m_pkgLossDistr.audioClipCount; }

void PacketLossReport::onRttJitterCal(const AudioEventMessage_RttJitterCal& message) {
  // The jitter time is widened before the shift so that it reaches the high half; collectRttJitter
  // takes the two apart again.
  m_rttSamples[message.uid].push_back(uint32_t{message.rtt} | (uint32_t{message.jitterTime} << 16));
}

void PacketLossReport::onTimeOut(const AudioEventMessage_TimeOut& message) {
  // When several periods end on one tick, the shorter ones are collected first, so the last minute
  // and the last five minutes still go into what is sent on that tick.
  if (message.endsMinutes(1)) {
    collectPacketTrace();
    collectFrameTrace();
  }
  if (message.endsMinutes(5)) collectLossDistr();
  if (message.endsMinutes(15)) {
    collectRttJitter();
    sendAudioStat();
  }
}

void PacketLossReport::onFecReceive(const AudioEventMessage_FECReceive& message) {
  m_fecStat.fecRecvCount += message.fromParity;
  m_fecStat.fecRecoveredCount += message.rebuilt;
  m_fecStat.fecSkipCount += message.skipped;
}

void PacketLossReport::onFecSent(const AudioEventMessage_FECSent& /*message*/) { ++m_fecStat.fecSentCount; }

void PacketLossReport::onReceivePacket(const AudioEventMessage_ReceivePacket& message) {
  m_lbrStat.recvLBR += message.flaggedCount;
  m_lbrStat.recvNormal += message.normalCount;
}

void PacketLossReport::onSendFrame(const AudioStatMsg_SendFrame& message) {
  m_lbrStat.sendLBR += message.flaggedCount;
  m_lbrStat.sendNormal += message.normalCount;
}

void PacketLossReport::collectPacketTrace() {
  // Each call adds the whole minute's trace to the running totals, so a second call for the same
  // minute would count it twice.
  for (const auto& [uid, packets] : m_packetTrace.getMinuteTrace()) {
    countLate(m_pkgLossStat, uid, packets,
              [](const protocol::session::PacketTrace& packet) { return &packet.recvTimes; });
  }
}

void PacketLossReport::collectFrameTrace() {
  for (const auto& [uid, user] : m_frameTrace.getMinuteTrace()) {
    // A lost frame arrived late only if the packet that should have carried it did.
    countLate(m_frameLossStat, uid, user.frames,
              [&packets = user.packets](const protocol::session::FrameTrace& frame) -> const std::vector<uint32_t>* {
                // A frame without a packet number, or whose packet is not in the trace, stays a
                // plain loss.
                if (frame.packetSeq == 0) return nullptr;
                const auto packet = packets.find(frame.packetSeq);
                return packet != packets.end() ? &packet->second.recvTimes : nullptr;
              });
  }
}

void PacketLossReport::snapshot(LossMap& losses, std::vector<uint32_t>& out) {
  // An empty map writes nothing, not even a zero, so sendAudioStat can tell from the list whether
  // anything was gathered.
  if (losses.empty()) return;
  out.push_back(static_cast<uint32_t>(losses.size()));
  for (auto& [uid, stat] : losses) {
    // Closing comes first because it may add a histogram entry, and the number of entries is
    // written below. Each speaker takes seven words plus two per run length: a single speaker with
    // two lengths makes 1 + 7 + 4 = 12 words.
    stat.closeRun();
    out.insert(out.end(), {uid, stat.totalCount, stat.lostCount, stat.lossAfterPlayCount, stat.codecType, stat.reserved,
                           static_cast<uint32_t>(stat.lossRunHist.size())});
    for (const auto& [run, count] : stat.lossRunHist) out.insert(out.end(), {run, count});
  }
  // The run state goes too, so a run that spans two snapshots is reported as two.
  losses.clear();
}

void PacketLossReport::collectLossDistr() {
  snapshot(m_packetLoss, m_pkgLossDistr.packetLossDistr);
  snapshot(m_frameLoss, m_pkgLossDistr.frameLossDistr);
}

void PacketLossReport::collectRttJitter() {
  constexpr size_t kReservedWords = 60;
  std::vector<uint32_t>& out = m_pkgLossDistr.rttJitterAvg;
  out.reserve(kReservedWords);
  for (const auto& [uid, samples] : m_rttSamples) {
    // Rounds up: 13 samples give 3 groups of 6, 6 and 1. The group count is written ahead of the
    // averages, so a reader knows how many pairs follow.
    const size_t groups = (samples.size() + kSamplesPerGroup - 1) / kSamplesPerGroup;
    out.insert(out.end(), {uid, static_cast<uint32_t>(groups)});
    for (size_t first = 0; first < samples.size(); first += kSamplesPerGroup) {
      // Every group but the last is full, and none is empty.
      const uint64_t n = std::min(kSamplesPerGroup, samples.size() - first);
      uint64_t rtt = 0;
      uint64_t jitter = 0;
      for (size_t i = first; i < first + n; ++i) {
        rtt += samples[i] & 0xFFFFu;
        jitter += samples[i] >> 16;
      }
      out.insert(out.end(), {static_cast<uint32_t>(rtt / n), static_cast<uint32_t>(jitter / n)});
    }
  }
  m_rttSamples.clear();
}

void PacketLossReport::sendAudioStat() {
  // The clip count and the RTT averages travel in this message too, so a period without loss
  // distributions does not send them.
  if (!m_pkgLossDistr.packetLossDistr.empty() || !m_pkgLossDistr.frameLossDistr.empty()) {
    m_pkgLossDistr.otherVideoPublisher = m_channel.hasOtherSpeaker() ? 1 : 0;
    m_channel.sendToHost(protocol::session::PPkgLossDistr2::kUri, m_pkgLossDistr);
  }
  const bool lossStatWanted = (m_channel.uploadLevel() & kLossStatBit) != 0;
  if (lossStatWanted && m_pkgLossStat.totalCount > 0)
    m_channel.sendToHost(protocol::session::PPkgLossStat3::kUri, m_pkgLossStat);
  if (lossStatWanted && m_frameLossStat.totalCount > 0)
    m_channel.sendToHost(protocol::session::PPkgLossStat3_frame::kUri, m_frameLossStat);
  // The sender thread goes on counting: what it counts from here on belongs to the next period.
  const uint32_t fecSent = m_fecStat.fecSentCount.exchange(0);
  if (m_fecStat.fecRecvCount > 0 || fecSent > 0) {
    // Frame totals are preferred; packet totals stand in when no frames were traced.
    const protocol::session::PPkgLossStat3& totals = m_frameLossStat.totalCount != 0 ? m_frameLossStat : m_pkgLossStat;
    protocol::session::PPkgFecStat fec = m_fecStat;
    // The copy may already hold parity packets sent after the exchange above, so the value taken
    // there replaces it.
    fec.fecSentCount = fecSent;
    fec.totalCount = totals.totalCount;
    fec.lostCount = totals.lostCount;
    m_channel.sendToHost(protocol::session::PPkgFecStat::kUri, fec);
  }
  const protocol::session::PFrameLBRStat& lbr = m_lbrStat;
  if (lbr.sendLBR != 0 || lbr.recvLBR != 0 || lbr.playLBR != 0) {
    m_channel.sendToHost(protocol::session::PFrameLBRStat::kUri, lbr);
    LOG_RECORD("AudioStatReportPacketLoss::sendAudioStat")
        << "LBR Stat: uid:" << lbr.uid << ",sid:" << lbr.sid << ",sendLBR:" << lbr.sendLBR
        << ",sendNormal:" << lbr.sendNormal << ",recvLBR:" << lbr.recvLBR << ",recvNormal:" << lbr.recvNormal
        << ",playLBR:" << lbr.playLBR << ",playNormal:" << lbr.playNormal;
  }
  // This comes last because the parity message above still reads the loss totals.
  resetStat();
}

void PacketLossReport::resetStat() {
  constexpr size_t kDistrWords = 50;
  auto& distr = m_pkgLossDistr;
  distr.packetLossDistr.clear();
  distr.packetLossDistr.reserve(kDistrWords);
  distr.frameLossDistr.clear();
  distr.frameLossDistr.reserve(kDistrWords);
  distr.audioClipCount = 0;
  distr.rttJitterAvg.clear();
  // Clearing keeps the storage of the vectors. The per-speaker maps are not touched here; their
  // collectors empty them.
  for (protocol::session::PPkgLossStat3* stat : {static_cast<protocol::session::PPkgLossStat3*>(&m_pkgLossStat),
                                                 static_cast<protocol::session::PPkgLossStat3*>(&m_frameLossStat)}) {
    stat->lateLossDetail.clear();
    stat->lateLossDetail.reserve(kMaxLateLosses);
    stat->totalCount = stat->lostCount = stat->lateCount = 0;
  }
  // The parity-sent count is taken, and so zeroed, where it is sent.
  m_fecStat.fecRecvCount = 0;
  m_fecStat.fecSkipCount = m_fecStat.fecRecoveredCount = m_fecStat.reserved = 0;
  m_fecStat.totalCount = m_fecStat.lostCount = 0;
  m_lbrStat.sendLBR = m_lbrStat.sendNormal = m_lbrStat.recvLBR = m_lbrStat.recvNormal = 0;
  m_lbrStat.playLBR = m_lbrStat.playNormal = 0;
}
