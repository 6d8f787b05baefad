#pragma once

#include <cstdint>
#include <map>

#include "protocol/StatisticsTrace.h"
#include "statistics/trace/DetailTraceBook.h"
#include "statistics/trace/NodeStock.h"
#include "statistics/trace/RecentTimes.h"
#include "statistics/trace/SeqRing.h"

/// One speaker's split voice: frames by frame index, and the packets that carried them by sequence number.
struct UserFrameTrace {
  std::map<uint32_t, protocol::session::FrameTrace> frames;
  std::map<uint32_t, protocol::session::FramePacketTrace> packets;
};

/// A packet of split voice while it is live, with its lists in place.
struct LiveFramePacketTrace {
  RecentTimes resendTimes, recvTimes;
  uint8_t recvMasterBits = 0, recvMarkedBits = 0;
  uint32_t state = 0;
  uint16_t jitterTime = 0, firstEngineValue = 0;
};

/// One speaker's live records: frames come one index apart, packets two sequence numbers apart.
struct LiveFrameTrace {
  SeqRing<protocol::session::FrameTrace> frames;
  SeqRing<LiveFramePacketTrace, 2> packets;

  void clear() {
    frames.clear();
    packets.clear();
  }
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
class FrameTraceBook : public DetailTraceBook<LiveFrameTrace, UserFrameTrace, FrameTraceMark> {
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

  static protocol::session::FrameTrace& frameOf(LiveFrameTrace& user, uint32_t frame) {
    return entryOf(user.frames, frame, kMaxFrames);
  }
  static LiveFramePacketTrace& packetOf(LiveFrameTrace& user, uint32_t seq) {
    return entryOf(user.packets, seq, kMaxPackets);
  }
  /// What a frame event leaves on the frame and, when it names one, on its packet.
  void noteFrameEvent(const AudioEventMessage_PlayOrLoss& message, uint8_t state, bool hasPacket, uint32_t packetSeq,
                      uint32_t protocol::session::FrameTrace::*time);

  void takeMarks() override;
  void computeMinute() override;
  void forgetMinute() override;
  void settle(uint32_t uid, LiveFrameTrace& user, const FrameTraceMark& mark);

  // The nodes of the minute that was forgotten, for the next one: a minute's worth at most.
  NodeStock<Frames> m_spareFrames{kMaxFrames};
  NodeStock<Packets> m_sparePackets{kMaxPackets};
};
