#pragma once

#include <cstdint>
#include <map>

#include "protocol/StatisticsTrace.h"
#include "statistics/trace/DetailTraceBook.h"

/// One speaker's split voice: frames by frame index, and the packets that carried them by sequence number.
struct UserFrameTrace {
  std::map<uint32_t, protocol::session::FrameTrace> frames;
  std::map<uint32_t, protocol::session::FramePacketTrace> packets;
};

/// Where a minute of one speaker ends: the newest frame and the newest packet ten seconds before it.
struct FrameTraceMark {
  uint32_t frame = 0, packetSeq = 0;
};

/// The life of every frame of split voice received, and of the packets that carried them: arrivals, resend
/// requests, plays, losses and discards. Once a minute the frames up to the mark settle into the minute, with a copy
/// of the packets they came from.
///
/// Threads: the task thread, through the signals it subscribes to.
class FrameTraceBook : public DetailTraceBook<UserFrameTrace, FrameTraceMark> {
 public:
  static constexpr size_t kMaxPackets = 1500;
  static constexpr size_t kMaxFrames = 3000;
  /// How many packets below the marked one stay live for the next minute, whose frames may still name them.
  static constexpr uint32_t kPacketsKept = 20;

  /// Connects, in this order: tick, play, loss, discard, receive, resend request.
  void subscribe(AudioEventSignalTable& signals) override;

  void onTimeOut(const AudioEventMessage_TimeOut& message) { onTick(message.tick); }
  void onPlayFrame(const AudioEventMessage_PlayFrame& message);
  void onLossFrame(const AudioEventMessage_LossFrame& message);
  void onDiscardFrame(const AudioEventMessage_DiscardFrame& message);
  void onReceivePacket(const AudioEventMessage_ReceivePacket& message);
  void onRequestResend(const AudioEventMessage_RequestResend& message);

 private:
  using Frames = decltype(UserFrameTrace::frames);
  using Packets = decltype(UserFrameTrace::packets);

  protocol::session::FrameTrace& frameOf(UserFrameTrace& user, uint32_t frame) {
    return entryOf(user.frames, frame, kMaxFrames, &m_spareFrames);
  }
  protocol::session::FramePacketTrace& packetOf(UserFrameTrace& user, uint32_t seq) {
    return entryOf(user.packets, seq, kMaxPackets, &m_sparePackets);
  }
  /// What a frame event leaves on the frame and, when it names one, on its packet.
  void noteFrameEvent(const AudioEventMessage_PlayOrLoss& message, uint8_t state, bool hasPacket, uint32_t packetSeq,
                      uint32_t protocol::session::FrameTrace::*time);

  void takeMarks() override;
  void computeMinute() override;
  void forgetMinute() override;
  void settle(uint32_t uid, UserFrameTrace& user, const FrameTraceMark& mark);

  // What a minute forgets, for the records of the next: a minute's worth at most.
  NodeStock<Frames> m_spareFrames{kMaxFrames};
  NodeStock<Packets> m_sparePackets{kMaxPackets};
};
