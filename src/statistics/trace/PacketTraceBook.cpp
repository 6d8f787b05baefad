/*
 * Records the arrivals, resend requests, play and loss of plain voice packets in one live ring per
 * speaker, and settles them by the minute. Handlers may touch a packet in whatever order events
 * come, since each writes its own fields or adds bits. takeMarks must run before computeMinute,
 * which moves records only up to a speaker's mark; forgetMinute then recycles their nodes.
 */
#include "statistics/trace/PacketTraceBook.h"

#include "protocol/Voice.h"

using protocol::session::PacketTrace;

namespace {

void settleTrace(const LivePacketTrace& live, PacketTrace& trace) {
  trace.playTime = live.playTime;
  trace.lossTime = live.lossTime;
  trace.reserved = 0;
  live.resendTimes.copyTo(trace.resendTimes);
  live.recvTimes.copyTo(trace.recvTimes);
  trace.recvMasterBits = live.recvMasterBits;
  trace.recvPlainBits = live.recvPlainBits;
  trace.state = live.state;
  trace.jitterTime = live.jitterTime;
  trace.firstEngineValue = live.firstEngineValue;
}

}  // namespace

void PacketTraceBook::subscribe(AudioEventSignalTable& signals) {
  signals.connect(this, &PacketTraceBook::onPlayPacket);
  signals.connect(this, &PacketTraceBook::onLossPacket);
  signals.connect(this, &PacketTraceBook::onReceivePacket);
  signals.connect(this, &PacketTraceBook::onRequestResend);
  signals.connect(this, &PacketTraceBook::onTimeOut);
}

void PacketTraceBook::onPlayPacket(const AudioEventMessage_PlayPacket& message) {
  LivePacketTrace& trace = traceOf(message.uid, message.seq);
  trace.state |= protocol::session::kTracePlayed;
  trace.playTime = message.time;
  trace.jitterTime = static_cast<uint16_t>(message.jitterTime);
}

void PacketTraceBook::onLossPacket(const AudioEventMessage_LossPacket& message) {
  LivePacketTrace& trace = traceOf(message.uid, message.seq);
  trace.lossTime = message.time;
  // A flagged loss sets a different state from a plain one, and either adds to what is already
  // there.
  trace.state |= message.flag != 0 ? protocol::session::kTraceLostFlagged : protocol::session::kTraceLost;
  trace.jitterTime = static_cast<uint16_t>(message.jitterTime);
}

void PacketTraceBook::onReceivePacket(const AudioEventMessage_ReceivePacket_O& message) {
  LivePacketTrace& trace = traceOf(message.uid, message.seq);
  // Tested before noteArrival fills the list, so only the first arrival sets this value.
  if (trace.recvTimes.empty()) trace.firstEngineValue = message.arrival;
  // The third arrival answers 4 (bit 2); the sixth and later all answer 32 (bit 5).
  const uint8_t bit = trace.recvTimes.noteArrival(message.time);
  if (message.isMaster) trace.recvMasterBits |= bit;
  if (message.uri == protocol::session::PChatVoice::kUriDown) trace.recvPlainBits |= bit;
}

void PacketTraceBook::onRequestResend(const AudioEventMessage_RequestResend_O& message) {
  forEachAsked(message, [&](uint32_t seq) { traceOf(message.uid, seq).resendTimes.keep(message.time); });
}

void PacketTraceBook::takeMarks() {
  for (const auto& [uid, packets] : m_curTrace) {
    // backKey may not be asked of an empty ring.
    if (!packets.empty()) m_marks.emplace(uid, packets.backKey());
  }
}

void PacketTraceBook::computeMinute() {
  for (auto user = m_curTrace.begin(); user != m_curTrace.end();) {
    const auto mark = m_marks.find(user->first);
    LivePacketTraces& packets = user->second;
    // A marked packet that the cap has pushed out leaves the speaker's records for a later mark.
    const size_t marked = mark != m_marks.end() ? packets.find(mark->second) : packets.size();
    if (marked == packets.size()) {
      ++user;
      continue;
    }
    // With packets 100, 102, 104, 106 and mark 104, `marked` is 2: three records are copied, then
    // three dropped, and 106 waits for the next mark. Copying must come first, as popFront gives
    // the slots up.
    copyRecords(packets, 0, marked + 1, m_minuteTrace[user->first], m_sparePackets, settleTrace);
    packets.popFront(marked + 1);
    // forgetUser answers where to go on, so the loop never steps from an entry that has been
    // removed.
    user = packets.empty() ? forgetUser(user) : std::next(user);
  }
}

void PacketTraceBook::forgetMinute() {
  // Saves the nodes for reuse before the clear would free them.
  for (auto& [uid, packets] : m_minuteTrace) m_sparePackets.takeAll(packets);
  m_minuteTrace.clear();
}
