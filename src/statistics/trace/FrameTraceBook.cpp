/*
 * Gathers what happens to split voice, frame by frame and packet by packet for each speaker, and
 * moves finished stretches into the minute's records. The event handlers look up the speaker, then
 * its live frame or packet, and write there. takeMarks notes how far both rings reach, and
 * computeMinute later settles up to those marks, so a speaker without a mark is passed over.
 * forgetMinute gives the settled nodes back to the stocks.
 */
#include "statistics/trace/FrameTraceBook.h"

#include <algorithm>

#include "foundation/AudioLogCtrl.h"

using protocol::session::FramePacketTrace;
using protocol::session::FrameTrace;

namespace {

void settleFrame(const FrameTrace& live, FrameTrace& trace) { trace = live; }

// Goes field by field because the live lists are fixed arrays and the settled ones vectors. copyTo
// replaces the whole list, so a reused node carries no old times over.
void settlePacket(const LiveFramePacketTrace& live, FramePacketTrace& trace) {
  live.resendTimes.copyTo(trace.resendTimes);
  live.recvTimes.copyTo(trace.recvTimes);
  trace.recvMasterBits = live.recvMasterBits;
  trace.recvMarkedBits = live.recvMarkedBits;
  trace.state = live.state;
  trace.jitterTime = live.jitterTime;
  trace.firstEngineValue = live.firstEngineValue;
}

}  // namespace

void FrameTraceBook::subscribe(AudioEventSignalTable& signals) {
  signals.connect(this, &FrameTraceBook::onTimeOut);
  signals.connect(this, &FrameTraceBook::onPlayFrame);
  signals.connect(this, &FrameTraceBook::onLossFrame);
  signals.connect(this, &FrameTraceBook::onDiscardFrame);
  signals.connect(this, &FrameTraceBook::onReceivePacket);
  signals.connect(this, &FrameTraceBook::onRequestResend);
}

// States are or-ed, so a frame reported lost and later played keeps both bits, while the time and
// jitter of the newest report overwrite. `time` selects which of the frame's time fields is
// written.
void FrameTraceBook::noteFrameEvent(const AudioEventMessage_PlayOrLoss& message, uint8_t state, bool hasPacket,
                                    uint32_t packetSeq, uint32_t FrameTrace::*time) {
  // Keeps the low 16 bits: 70000 would be stored as 4464.
  const auto jitterTime = static_cast<uint16_t>(message.jitterTime);
  LiveFrameTrace& user = userOf(message.uid);
  FrameTrace& frame = frameOf(user, message.seq);
  frame.state |= state;
  frame.*time = message.time;
  frame.jitterTime = jitterTime;
  if (!hasPacket) return;
  LiveFramePacketTrace& packet = packetOf(user, packetSeq);
  packet.state |= state;
  packet.jitterTime = jitterTime;
}

void FrameTraceBook::onPlayFrame(const AudioEventMessage_PlayFrame& message) {
  noteFrameEvent(message, protocol::session::kTracePlayed, message.packetSeq > 0, message.packetSeq,
                 &FrameTrace::playTime);
}

void FrameTraceBook::onLossFrame(const AudioEventMessage_LossFrame& message) {
  // The packet of a lost frame is an estimate, so `found` decides whether it counts, not a nonzero
  // number.
  noteFrameEvent(message, protocol::session::kTraceLost, message.found, message.packetSeq, &FrameTrace::lossTime);
}

void FrameTraceBook::onDiscardFrame(const AudioEventMessage_DiscardFrame& message) {
  noteFrameEvent(message, protocol::session::kTraceDiscarded, message.packetSeq > 0, message.packetSeq,
                 &FrameTrace::discardTime);
}

void FrameTraceBook::onReceivePacket(const AudioEventMessage_ReceivePacket& message) {
  LiveFrameTrace& user = userOf(message.uid);
  LiveFramePacketTrace& packet = packetOf(user, message.seq);
  // Must run before noteArrival, which makes the list non-empty; later arrivals leave the first
  // value alone.
  if (packet.recvTimes.empty()) packet.firstEngineValue = message.firstArrival;
  const uint8_t bit = packet.recvTimes.noteArrival(message.time);
  if (message.isMaster) packet.recvMasterBits |= bit;
  if (message.marked) packet.recvMarkedBits |= bit;

  // The engine's answers are counted from the first of each list, not by the frame's place in the packet.
  const auto arrival = [&](size_t i) -> uint16_t { return i < message.arrivals.size() ? message.arrivals[i] : 0; };
  // With normal frames 10, 11, flagged frames 8, 9 and arrivals 5, 6, frames 10 and 8 both get 5,
  // and 11 and 9 both get 6.
  for (size_t i = 0; i < message.normalFrames.size(); ++i) {
    FrameTrace& frame = frameOf(user, message.normalFrames[i]);
    // A played frame keeps the packet it has; an unplayed one is renamed by each further normal
    // copy.
    if (frame.playTime != 0) continue;
    frame.engineValue = arrival(i);
    frame.packetSeq = message.seq;
  }
  // A low-bit-rate copy names the packet only of a frame that no normal copy has claimed.
  for (size_t j = 0; j < message.flaggedFrames.size(); ++j) {
    FrameTrace& frame = frameOf(user, message.flaggedFrames[j]);
    if (frame.packetSeq != 0) continue;
    frame.packetSeq = message.seq;
    frame.engineValue = arrival(j);
  }
}

void FrameTraceBook::onRequestResend(const AudioEventMessage_RequestResend& message) {
  LiveFrameTrace& user = userOf(message.uid);
  forEachAsked(message, [&](uint32_t seq) { packetOf(user, seq).resendTimes.keep(message.time); });
}

void FrameTraceBook::takeMarks() {
  for (const auto& [uid, user] : m_curTrace) {
    // backKey needs a non-empty ring, and a mark needs both keys.
    if (user.frames.empty() || user.packets.empty()) {
      ASDK_LOG("error stat: empty ", user.frames.empty() ? "play" : "packet", " info map, uid = ", uid);
      continue;
    }
    m_marks.emplace(uid, FrameTraceMark{user.frames.backKey(), user.packets.backKey()});
  }
}

void FrameTraceBook::computeMinute() {
  for (auto user = m_curTrace.begin(); user != m_curTrace.end();) {
    const auto mark = m_marks.find(user->first);
    if (mark == m_marks.end()) {
      ++user;
      continue;
    }
    settle(user->first, user->second, mark->second);
    // A speaker goes once no frames are left, even if packets are still live.
    user = user->second.frames.empty() ? forgetUser(user) : std::next(user);
  }
}

void FrameTraceBook::forgetMinute() {
  for (auto& [uid, user] : m_minuteTrace) {
    // The nodes must be taken before the clear below, which would free them.
    m_spareFrames.takeAll(user.frames);
    m_sparePackets.takeAll(user.packets);
  }
  m_minuteTrace.clear();
}

void FrameTraceBook::settle(uint32_t uid, LiveFrameTrace& user, const FrameTraceMark& mark) {
  // The oldest packet that a settled frame came from, lost frames aside, since those name no packet of their own.
  uint32_t minSeq = UINT32_MAX;
  const size_t markedFrame = user.frames.find(mark.frame);
  if (markedFrame != user.frames.size()) {
    for (size_t i = 0; i < markedFrame; ++i) {
      const FrameTrace& trace = user.frames.at(i);
      // Only a state of exactly lost is passed over; a frame that was also played or discarded
      // still counts.
      if (trace.state != protocol::session::kTraceLost) minSeq = std::min(minSeq, trace.packetSeq);
    }
    copyRecords(user.frames, 0, markedFrame + 1, m_minuteTrace[uid].frames, m_spareFrames, settleFrame);
    user.frames.popFront(markedFrame + 1);
  }
  const size_t markedPacket = user.packets.find(mark.packetSeq);
  // minSeq is still UINT32_MAX when no frame counted, which normally ends here too: no packet is
  // copied or dropped.
  if (markedPacket == user.packets.size() || minSeq > mark.packetSeq) return;

  size_t first = user.packets.find(minSeq);
  // The packet may be gone from the ring, or be 0 for a frame without one; the copy then starts at
  // the oldest live packet.
  if (first == user.packets.size()) first = 0;
  copyRecords(user.packets, first, markedPacket + 1, m_minuteTrace[uid].packets, m_sparePackets, settlePacket);

  // The distance is in sequence numbers: mark 1000 keeps from 980, ten packets when they lie two
  // apart. The test keeps a small mark from wrapping below zero.
  const uint32_t keepFrom = mark.packetSeq > kPacketsKept ? mark.packetSeq - kPacketsKept : mark.packetSeq;
  user.packets.popFront(user.packets.lowerBound(keepFrom));
}
