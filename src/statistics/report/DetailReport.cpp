/*
 * Collects jitter messages during a minute and, when the tick ends it, sends the host the reports
 * that the upload level's bits select, then empties the collections. Packet and frame figures are
 * not collected here but read from the two trace books, which must have finished their minute
 * first. On a separate path, the minute's receive counters are judged whatever the level, and an
 * abnormal minute is reported with the jitter discards attached.
 */
#include "statistics/report/DetailReport.h"

#include "foundation/AudioLogCtrl.h"
#include "foundation/LogRecord.h"
#include "platform/os/Clock.h"
#include "statistics/report/StatChannel.h"
#include "statistics/trace/FrameTraceBook.h"
#include "statistics/trace/PacketTraceBook.h"

using protocol::session::packedTraceCount;
using protocol::session::packedTraceEntry;

namespace {

// One jitter change is stored as two words, so this keeps exactly the latest change.
constexpr size_t kJitterWordsKept = 2;

// A minute in which voice came and this little of it was played was not heard.
constexpr uint32_t kBadShare = 20;
// Applies only without double media: a good share of 30 percent is abnormal there but passes this
// test with double media.
constexpr uint32_t kPoorShare = 40;
constexpr uint32_t kMinCounted = 200;
constexpr uint32_t kPlayDivisorSingle = 10;
constexpr uint32_t kPlayDivisorDouble = 5;
// After the first few, an unbroken stretch of abnormal minutes is reported once every two hours.
constexpr uint32_t kReportedFirst = 3;
constexpr uint32_t kReportEvery = 120;

// The lower bound is included and the upper excluded: 200 is judged, 199 is not.
bool inCountedRange(uint32_t count, uint32_t limit) { return count >= kMinCounted && count < limit; }

}  // namespace

// Does not subscribe; the deriving class does so once it has its signal table.
DetailReport::DetailReport(StatChannel& channel, const PacketTraceBook& packets, const FrameTraceBook& frames,
                           uint32_t uploadLevel)
    : m_channel(channel), m_packetTrace(packets), m_frameTrace(frames), m_uploadLevel(uploadLevel) {
  if (m_uploadLevel != 0) ASDK_LOG("AudioStatReportDetail stat upload level is ", m_uploadLevel);
  fillIdentity();
  clearCollections();
}

// Copies the identity once, at construction; these messages do not follow a later change of the
// base info.
void DetailReport::fillIdentity() {
  const StatBaseInfo& base = m_channel.baseInfo();
  const auto startTime = static_cast<uint32_t>(os::nowSeconds());
  for (protocol::session::PAudioStat* stat : {static_cast<protocol::session::PAudioStat*>(&m_resendStat),
                                              static_cast<protocol::session::PAudioStat*>(&m_splitResendStat)}) {
    stat->uid = base.uid;
    stat->sid = base.sid;
    stat->version = base.clientVersion;
  }
  for (protocol::session::PAudioDetailTrace* trace :
       {static_cast<protocol::session::PAudioDetailTrace*>(&m_packetTraceZip),
        static_cast<protocol::session::PAudioDetailTrace*>(&m_frameTraceZip)}) {
    trace->uid = base.uid;
    trace->sid = base.sid;
    trace->version = base.clientVersion;
    trace->startTime = startTime;
  }
  m_jitterStat.uid = m_linkStat.uid = m_discardStat.uid = base.uid;
  m_jitterStat.sid = m_linkStat.sid = m_discardStat.sid = base.sid;
  m_jitterStat.version = m_linkStat.version = m_discardStat.version = base.clientVersion;
  m_linkStat.type = 2;
  m_discardStat.type = 3;
}

// The level must be set beforehand, since its bits choose the connections. Level 0x04, for
// example, connects the jitter adjustment, the tick, the buffer lengths and the receive counters.
void DetailReport::subscribe(AudioEventSignalTable& signals) {
  if (m_uploadLevel != 0) {
    signals.connect(this, &DetailReport::onJitterBufferAdjust);
    signals.connect(this, &DetailReport::onTimeOut);
  }
  if ((m_uploadLevel & kJitterLengths) != 0) signals.connect(this, &DetailReport::onJitterBufferLen);
  if ((m_uploadLevel & kJitterPrefetch) != 0) {
    signals.connect(this, &DetailReport::onCalJitterBufferPrefetch);
    signals.connect(this, &DetailReport::onCtrlJitterAdjust);
  }
  signals.connect(this, &DetailReport::on1MinRecvVoiceCounters);
}

// Reads the same level bits as subscribe, so it must run while the level used for connecting is
// still stored.
void DetailReport::unsubscribe(AudioEventSignalTable& signals) {
  const auto drop = [&](uint32_t id) { signals.getSignal(id)->disconnect(this); };
  drop(AudioEventMessage_JitterBufferAdjust::kId);
  drop(AudioEventMessage_TimeOut::kId);
  drop(AudioEventMessage_1MinRecvVoiceCounters::kId);
  if ((m_uploadLevel & kJitterLengths) != 0) drop(AudioEventMessage_JitterBufferLen::kId);
  if ((m_uploadLevel & kJitterPrefetch) != 0) {
    drop(AudioEventMessage_CalJitterBufferPrefetch::kId);
    drop(AudioEventMessage_CtrlJitterAdjust::kId);
  }
}

void DetailReport::setStatUploadLevel(uint32_t level, AudioEventSignalTable& signals) {
  if (level == m_uploadLevel) return;
  if (m_uploadLevel != 0) unsubscribe(signals);
  // Stored only after the unsubscribe: going from 0x04 to 0x01 the other way round would leave the
  // buffer length handler connected.
  m_uploadLevel = level;
  subscribe(signals);
}

void DetailReport::onJitterBufferAdjust(const AudioEventMessage_JitterBufferAdjust& message) {
  // Style 1, codec rate 2 and a speaker who has started give 0x00010201.
  const uint32_t shape =
      (uint32_t{message.style} << 16) | (uint32_t{message.codecRate} << 8) | (message.startedSpeaking ? 1u : 0u);
  // The cast keeps the low 16 bits, so a negative or large applied length cannot spill into the
  // configured one. Applied 100 and configured 200 give 0x00C80064.
  const uint32_t lengths = static_cast<uint16_t>(message.appliedLen) | (uint32_t{message.configuredLen} << 16);
  m_packetTraceZip.jitterWords.insert(m_packetTraceZip.jitterWords.end(), {shape, lengths});
}

void DetailReport::onJitterBufferLen(const AudioEventMessage_JitterBufferLen& message) {
  // A uid's first message creates its entry, and the list grows until the minute is cleared.
  m_jitterStat.users[message.uid].bufferLengthsMs.push_back(message.bufferLenMs);
}

void DetailReport::onCalJitterBufferPrefetch(const AudioEventMessage_CalJitterBufferPrefetch& message) {
  m_jitterStat.users[message.uid].prefetches.push_back(protocol::session::JitterPrefetch::of(
      static_cast<uint32_t>(message.reason), message.prefetchCount, message.frameLenMs, message.extra));
}

void DetailReport::onCtrlJitterAdjust(const AudioEventMessage_CtrlJitterAdjust& message) {
  m_jitterStat.users[message.uid].adjusts.push_back(
      protocol::session::JitterAdjust::of(message.asked, message.frameLenMs, message.granted));
}

void DetailReport::onTimeOut(const AudioEventMessage_TimeOut& message) {
  // Ticks within the minute leave the collections growing.
  if (!message.endsMinutes(1)) return;
  // Traces take precedence over the resend report: level 0x03 sends traces only, even if both turn
  // out empty.
  if ((m_uploadLevel & kTraces) != 0) {
    if (!m_packetTrace.getMinuteTrace().empty()) {
      fillPacketTrace();
      m_channel.sendToHost(protocol::session::PAudioDetailTraceZip::kUri, m_packetTraceZip);
      // Zeroed only after a send, so an empty first minute keeps the start time for the first
      // trace that does go out; later ones carry 0.
      m_packetTraceZip.startTime = 0;
    }
    if (!m_frameTrace.getMinuteTrace().empty()) {
      fillFrameTrace();
      m_channel.sendToHost(protocol::session::PAudioDetailTraceFrameZip::kUri, m_frameTraceZip);
      m_frameTraceZip.startTime = 0;
    }
  } else if ((m_uploadLevel & kResends) != 0) {
    sendResendStat();
  }
  // Either bit sends this shared message, and it goes out even when no user was recorded.
  if ((m_uploadLevel & (kJitterLengths | kJitterPrefetch)) != 0)
    m_channel.sendToHost(protocol::session::PAudioJitterBufferStat::kUri, m_jitterStat);
  if ((m_uploadLevel & kMediaLinks) != 0) sendMediaLinkStat();
  if ((m_uploadLevel & kJitterDiscards) != 0) sendJitterDiscardStat();
  // Has to come last, because the sends above read these collections.
  clearCollections();
}

void DetailReport::fillPacketTrace() {
  for (const auto& [uid, packets] : m_packetTrace.getMinuteTrace()) {
    // Appends, and so relies on the previous minute having been cleared.
    std::vector<std::string>& out = m_packetTraceZip.traces[uid];
    for (const auto& [seq, packet] : packets) out.push_back(packedTraceEntry(seq, packet));
  }
}

// Each user becomes one flat list in which a count precedes each group, so that a reader can tell
// frames from packets. Three frames and two packets make seven entries: the count 3, the frames,
// the count 2, the packets.
void DetailReport::fillFrameTrace() {
  for (const auto& [uid, user] : m_frameTrace.getMinuteTrace()) {
    std::vector<std::string>& out = m_frameTraceZip.traces[uid];
    out.push_back(packedTraceCount(static_cast<uint32_t>(user.frames.size())));
    for (const auto& [index, frame] : user.frames) out.push_back(packedTraceEntry(index, frame));
    out.push_back(packedTraceCount(static_cast<uint32_t>(user.packets.size())));
    for (const auto& [seq, packet] : user.packets) out.push_back(packedTraceEntry(seq, packet));
  }
}

void DetailReport::sendResendStat() {
  // Only the packets that were asked for again.
  const auto collect = [](const auto& packets, std::map<uint32_t, std::vector<std::string>>& out, uint32_t uid) {
    std::vector<std::string> asked;
    for (const auto& [seq, packet] : packets) {
      if (!packet.resendTimes.empty()) asked.push_back(packedTraceEntry(seq, packet));
    }
    // A user with nothing asked for again gets no entry.
    if (!asked.empty()) out[uid] = std::move(asked);
  };
  // The mode decides both the source of the packets and the message type. The message is sent even
  // if no user has an entry.
  if (m_channel.hasFrameTransMode()) {
    for (const auto& [uid, user] : m_frameTrace.getMinuteTrace()) collect(user.packets, m_splitResendStat.traces, uid);
    m_channel.sendToHost(protocol::session::PAudioSplitResendStat::kUri, m_splitResendStat);
  } else {
    for (const auto& [uid, packets] : m_packetTrace.getMinuteTrace()) collect(packets, m_resendStat.traces, uid);
    m_channel.sendToHost(protocol::session::PAudioStat::kUri, m_resendStat);
  }
}

void DetailReport::sendMediaLinkStat() {
  protocol::session::PAudioMediaLinkStat& stat = m_linkStat;
  // The message is reused each minute, so whatever the channel does not fill in would otherwise
  // keep last minute's value. Identity and type stay as they were set at construction.
  stat.masterIp = stat.masterPort = stat.slaveIp = stat.slavePort = 0;
  stat.masterTCPConnectedTime = stat.masterUDPConnectedTime = 0;
  stat.slaveTCPConnectedTime = stat.slaveUDPConnectedTime = 0;
  stat.tcpConnectCounts.clear();
  stat.udpConnectCounts.clear();
  m_channel.getMediaLinkStat(stat);
  LOG_RECORD("AudioStatReportDetail::sendMediaLinkStat")
      << "Current media link status, masterIP: " << LogIp{stat.masterIp} << ", masterPort:" << stat.masterPort
      << ", masterTCPProtoConTime:" << stat.masterTCPConnectedTime
      << ", MasterUDPProtoConnTime:" << stat.masterUDPConnectedTime << ", slaveIP: " << LogIp{stat.slaveIp}
      << ", slavePort:" << stat.slavePort << ", slaveTCPProtoConTime:" << stat.slaveTCPConnectedTime
      << ", SlaveUDPProtoConnTime:" << stat.slaveUDPConnectedTime;
  m_channel.sendToHost(protocol::session::PAudioMediaLinkStat::kUri, stat);
}

void DetailReport::sendJitterDiscardStat() {
  JitterDiscardCounts counts = m_channel.popDiscardCounts();
  protocol::session::PAudioJitterBufferDiscardStat& stat = m_discardStat;
  // Both arrays share one order: reset, clear delay, resize. The figures are overwritten at each
  // send, so clearCollections need not touch this message.
  stat.byResetLowDelay = counts.lowDelay[0];
  stat.byCleardelayLowDelay = counts.lowDelay[1];
  stat.byResizeJitterLowDelay = counts.lowDelay[2];
  stat.byResetLowLost = counts.lowLost[0];
  stat.byCleardelayLowLost = counts.lowLost[1];
  stat.byResizeJitterLowLost = counts.lowLost[2];
  stat.putGetCounts = std::move(counts.counts);
  stat.delayFigures = std::move(counts.delays);
  m_channel.sendToHost(protocol::session::PAudioJitterBufferDiscardStat::kUri, stat);
  LOG_RECORD("AudioStatReportDetail::sendJitterDiscardStat")
      << "sendJitterDiscardStat  byResetLowDelay:" << stat.byResetLowDelay
      << ",byCleardelayLowDelay:" << stat.byCleardelayLowDelay
      << ",byResizeJitterLowDelay:" << stat.byResizeJitterLowDelay << ",byResetLowLost:" << stat.byResetLowLost
      << ",byCleardelayLowLost:" << stat.byCleardelayLowLost << ",byResizeJitterLowLost:" << stat.byResizeJitterLowLost;
}

void DetailReport::clearCollections() {
  m_resendStat.traces.clear();
  m_splitResendStat.traces.clear();
  m_jitterStat.users.clear();
  for (protocol::session::PAudioDetailTrace* trace :
       {static_cast<protocol::session::PAudioDetailTrace*>(&m_packetTraceZip),
        static_cast<protocol::session::PAudioDetailTrace*>(&m_frameTraceZip)}) {
    trace->traces.clear();
    // The last jitter change still holds in the next minute.
    std::vector<uint32_t>& words = trace->jitterWords;
    // Three changes leave six words, of which the first four go. The size check also keeps the
    // iterator from reaching before the start of a shorter list.
    if (words.size() > kJitterWordsKept) words.erase(words.begin(), words.end() - kJitterWordsKept);
  }
}

// Fails a minute on any one of three tests: the share of engine results counted in entry 0, the
// frames played, or the packets played.
bool DetailReport::isAbnormal(const protocol::session::PRecvAudioPktProcessStat& counters) {
  const uint32_t received = counters.recvVoicePkts;
  uint64_t added = 0;
  for (const auto& count : counters.addToAudioEngineRet) added += count.load();
  // With nothing added the share counts as 100, which avoids dividing by zero and leaves the
  // verdict to the played figures. The division rounds down: 209 of 1000 gives 20 and is still
  // abnormal.
  const uint64_t good = added == 0 ? 100 : uint64_t{counters.addToAudioEngineRet[0].load()} * 100 / added;
  const bool doubleMedia = m_channel.isDoubleMedia();
  if (good <= kBadShare || (good <= kPoorShare && !doubleMedia)) return true;
  // With 1000 packets received, single media needs at least 100 played (99 * 10 is below 1000) and
  // double media at least 200. The products are taken in 64 bits so that they cannot wrap.
  const uint64_t divisor = doubleMedia ? kPlayDivisorDouble : kPlayDivisorSingle;
  // The count sent to audio only decides whether the test applies; the played figure is compared
  // with the packets received.
  if (inCountedRange(counters.sendToAudioFrames, kMaxJudgedPackets) &&
      uint64_t{counters.playedFrames.load()} * divisor < received) {
    return true;
  }
  return inCountedRange(counters.sendToAudioPkts, kMaxJudgedPackets) &&
         uint64_t{counters.playedVoices.load()} * divisor < received;
}

void DetailReport::on1MinRecvVoiceCounters(const AudioEventMessage_1MinRecvVoiceCounters& message) {
  if (message.counters == nullptr) return;
  protocol::session::PRecvAudioPktProcessStat& counters = *message.counters;
  const uint32_t received = counters.recvVoicePkts;
  if (received <= kMinJudgedPackets || received >= kMaxJudgedPackets || !isAbnormal(counters)) {
    // A normal minute, or one with too few or too many packets to judge, ends the unbroken
    // stretch.
    m_abnormalMinutes = 0;
    return;
  }
  ++m_abnormalMinutes;
  // Minutes 1, 2 and 3 of a stretch are reported, then 120, 240 and so on. The skipped ones still
  // count.
  if (m_abnormalMinutes > kReportedFirst && m_abnormalMinutes % kReportEvery != 0) return;
  const StatBaseInfo& base = m_channel.baseInfo();
  // Writes into the block that the message points to, so the emitter's own counters receive the
  // identity and the discards.
  counters.uid = base.uid;
  counters.sid = base.sid;
  counters.version = base.clientVersion;
  counters.type = protocol::session::PRecvAudioPktProcessStat::kLayout;
  // Popped only once a report is certain, so minutes that return earlier do not take the counts
  // from the channel.
  const JitterDiscardCounts discards = m_channel.popDiscardCounts();
  for (size_t i = 0; i < counters.jitterDiscardStat.size(); ++i) {
    // A list shorter than the array is not used in part: the entries are then all 0. Surplus
    // counts in a longer list are ignored.
    counters.jitterDiscardStat[i] =
        discards.counts.size() >= counters.jitterDiscardStat.size() ? discards.counts[i] : 0;
  }
  m_channel.sendToHost(protocol::session::PRecvAudioPktProcessStat::kUri, counters);
  ASDK_LOG("Abnormal voice play stat is sent");
}
