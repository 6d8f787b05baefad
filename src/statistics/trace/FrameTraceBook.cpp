#include "statistics/trace/FrameTraceBook.h"

#include <algorithm>

#include "foundation/AudioLogCtrl.h"

using protocol::session::FramePacketTrace;
using protocol::session::FrameTrace;

void FrameTraceBook::subscribe(AudioEventSignalTable& signals) {
  signals.connect(this, &FrameTraceBook::onTimeOut);
  signals.connect(this, &FrameTraceBook::onPlayFrame);
  signals.connect(this, &FrameTraceBook::onLossFrame);
  signals.connect(this, &FrameTraceBook::onDiscardFrame);
  signals.connect(this, &FrameTraceBook::onReceivePacket);
  signals.connect(this, &FrameTraceBook::onRequestResend);
}

void FrameTraceBook::noteFrameEvent(const AudioEventMessage_PlayOrLoss& message, uint8_t state, bool hasPacket,
                                    uint32_t packetSeq, uint32_t FrameTrace::*time) {
  const auto jitterTime = static_cast<uint16_t>(message.jitterTime);
  UserFrameTrace& user = userOf(message.uid);
  FrameTrace& frame = frameOf(user, message.seq);
  frame.state |= state;
  frame.*time = message.time;
  frame.jitterTime = jitterTime;
  if (!hasPacket) return;
  FramePacketTrace& packet = packetOf(user, packetSeq);
  packet.state |= state;
  packet.jitterTime = jitterTime;
}

void FrameTraceBook::onPlayFrame(const AudioEventMessage_PlayFrame& message) {
  noteFrameEvent(message, protocol::session::kTracePlayed, message.packetSeq > 0, message.packetSeq,
                 &FrameTrace::playTime);
}

void FrameTraceBook::onLossFrame(const AudioEventMessage_LossFrame& message) {
  noteFrameEvent(message, protocol::session::kTraceLost, message.found, message.packetSeq, &FrameTrace::lossTime);
}

void FrameTraceBook::onDiscardFrame(const AudioEventMessage_DiscardFrame& message) {
  noteFrameEvent(message, protocol::session::kTraceDiscarded, message.packetSeq > 0, message.packetSeq,
                 &FrameTrace::discardTime);
}

void FrameTraceBook::onReceivePacket(const AudioEventMessage_ReceivePacket& message) {
  UserFrameTrace& user = userOf(message.uid);
  FramePacketTrace& packet = packetOf(user, message.seq);
  if (packet.recvTimes.empty()) packet.firstEngineValue = message.firstArrival;
  const uint8_t bit = noteArrival(packet.recvTimes, message.time);
  if (message.isMaster) packet.recvMasterBits |= bit;
  if (message.marked) packet.recvMarkedBits |= bit;

  // The engine's answers are counted from the first of each list, not by the frame's place in the packet.
  const auto arrival = [&](size_t i) -> uint16_t { return i < message.arrivals.size() ? message.arrivals[i] : 0; };
  for (size_t i = 0; i < message.normalFrames.size(); ++i) {
    FrameTrace& frame = frameOf(user, message.normalFrames[i]);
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
  UserFrameTrace& user = userOf(message.uid);
  forEachAsked(message, [&](uint32_t seq) { keepTime(packetOf(user, seq).resendTimes, message.time); });
}

void FrameTraceBook::takeMarks() {
  for (const auto& [uid, user] : m_curTrace) {
    if (user.frames.empty() || user.packets.empty()) {
      ASDK_LOG("error stat: empty ", user.frames.empty() ? "play" : "packet", " info map, uid = ", uid);
      continue;
    }
    m_marks.emplace(uid, FrameTraceMark{user.frames.rbegin()->first, user.packets.rbegin()->first});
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
    user = user->second.frames.empty() ? m_curTrace.erase(user) : std::next(user);
  }
}

void FrameTraceBook::forgetMinute() {
  for (auto& [uid, user] : m_minuteTrace) {
    m_spareFrames.takeAll(user.frames);
    m_sparePackets.takeAll(user.packets);
  }
  m_minuteTrace.clear();
}

void FrameTraceBook::settle(uint32_t uid, UserFrameTrace& user, const FrameTraceMark& mark) {
  // The oldest packet that a settled frame came from, lost frames aside, since those name no packet of their own.
  uint32_t minSeq = UINT32_MAX;
  if (user.frames.contains(mark.frame)) {
    moveThrough(user.frames, m_minuteTrace[uid].frames, mark.frame, [&](uint32_t frame, const FrameTrace& trace) {
      if (frame != mark.frame && trace.state != protocol::session::kTraceLost)
        minSeq = std::min(minSeq, trace.packetSeq);
    });
  }
  const auto marked = user.packets.find(mark.packetSeq);
  if (marked == user.packets.end() || minSeq > mark.packetSeq) return;

  auto first = user.packets.find(minSeq);
  if (first == user.packets.end()) first = user.packets.begin();
  auto& settled = m_minuteTrace[uid].packets;
  for (auto at = first; at != std::next(marked); ++at)
    m_sparePackets.insert(settled, settled.end(), at->first, at->second);

  const uint32_t keepFrom = mark.packetSeq > kPacketsKept ? mark.packetSeq - kPacketsKept : mark.packetSeq;
  m_sparePackets.take(user.packets, user.packets.begin(), user.packets.lower_bound(keepFrom));
}
