#include "statistics/trace/PacketTraceBook.h"

#include "protocol/Voice.h"

using protocol::session::PacketTrace;

void PacketTraceBook::subscribe(AudioEventSignalTable& signals) {
  signals.connect(this, &PacketTraceBook::onPlayPacket);
  signals.connect(this, &PacketTraceBook::onLossPacket);
  signals.connect(this, &PacketTraceBook::onReceivePacket);
  signals.connect(this, &PacketTraceBook::onRequestResend);
  signals.connect(this, &PacketTraceBook::onTimeOut);
}

void PacketTraceBook::onPlayPacket(const AudioEventMessage_PlayPacket& message) {
  PacketTrace& trace = traceOf(message.uid, message.seq);
  trace.state |= protocol::session::kTracePlayed;
  trace.playTime = message.time;
  trace.jitterTime = static_cast<uint16_t>(message.jitterTime);
}

void PacketTraceBook::onLossPacket(const AudioEventMessage_LossPacket& message) {
  PacketTrace& trace = traceOf(message.uid, message.seq);
  trace.lossTime = message.time;
  trace.state |= message.flag != 0 ? protocol::session::kTraceLostFlagged : protocol::session::kTraceLost;
  trace.jitterTime = static_cast<uint16_t>(message.jitterTime);
}

void PacketTraceBook::onReceivePacket(const AudioEventMessage_ReceivePacket_O& message) {
  PacketTrace& trace = traceOf(message.uid, message.seq);
  if (trace.recvTimes.empty()) trace.firstEngineValue = message.arrival;
  const uint8_t bit = noteArrival(trace.recvTimes, message.time);
  if (message.isMaster) trace.recvMasterBits |= bit;
  if (message.uri == protocol::session::PChatVoice::kUriDown) trace.recvPlainBits |= bit;
}

void PacketTraceBook::onRequestResend(const AudioEventMessage_RequestResend_O& message) {
  forEachAsked(message, [&](uint32_t seq) { keepTime(traceOf(message.uid, seq).resendTimes, message.time); });
}

void PacketTraceBook::takeMarks() {
  for (const auto& [uid, packets] : m_curTrace) {
    if (!packets.empty()) m_marks.emplace(uid, packets.rbegin()->first);
  }
}

void PacketTraceBook::computeMinute() {
  for (auto user = m_curTrace.begin(); user != m_curTrace.end();) {
    const auto mark = m_marks.find(user->first);
    PacketTraces& packets = user->second;
    // A marked packet that the cap has pushed out leaves the speaker's records for a later mark.
    if (mark == m_marks.end() || !packets.contains(mark->second)) {
      ++user;
      continue;
    }
    moveThrough(packets, m_minuteTrace[user->first], mark->second, [](uint32_t, const PacketTrace&) {});
    user = packets.empty() ? m_curTrace.erase(user) : std::next(user);
  }
}
