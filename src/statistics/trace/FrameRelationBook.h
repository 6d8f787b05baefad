#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <span>
#include <vector>

#include "foundation/AudioEventSignalTable.h"
#include "platform/os/Relaxed.h"
#include "statistics/trace/FrameList.h"
#include "statistics/trace/SeqRing.h"

/// Which packet a frame came from. For a played or discarded frame `found` says that it was the last outstanding
/// frame of that packet; for a lost frame, that the packet is an estimate.
struct FrameOrigin {
  uint32_t packetSeq = 0;
  bool found = false;

  bool operator==(const FrameOrigin&) const = default;
};

/// Remembers, per speaker, which received packet each frame came from, so that the engine's frame reports, which
/// name frames only, can be traced back to packets, and estimates the packet of a lost frame.
///
/// Threads: packets arrive on the delivering thread and wait in a short list; the frame queries, on the engine's
/// threads, take them into the records; the tick purges on the task thread. Nothing here calls out.
class FrameRelationBook : public AudioEventSubscriber {
 public:
  static constexpr uint32_t kUnknownPacket = UINT32_MAX;
  /// Packets that may wait for a frame query; beyond it the oldest go, so that a channel whose frames are never
  /// played does not grow without end.
  static constexpr size_t kMaxPending = 1000;
  /// A speaker's records are trimmed once they hold this many packets.
  static constexpr size_t kTrimAt = 600;
  /// What a packet is taken to carry until one has been seen.
  static constexpr uint32_t kDefaultFramesPerPacket = 4;

  /// Connects the tick and the voice stop.
  void subscribe(AudioEventSignalTable& signals) override;

  /// A split packet and the frame sequence numbers it carried. Copies them; never waits on a frame query.
  void onReceivePacket(uint32_t uid, uint32_t packetSeq, std::span<const uint32_t> normalFrames,
                       std::span<const uint32_t> flaggedFrames);
  /// The packet of a frame that was played; a discarded frame is answered alike.
  FrameOrigin onPlayFrame(uint32_t uid, uint32_t frameSeq);
  FrameOrigin onDiscardFrame(uint32_t uid, uint32_t frameSeq) { return onPlayFrame(uid, frameSeq); }
  /// Estimates the packet of a lost frame from the newest packet of that speaker. `codecFramesPerPacket` is what the
  /// codec last received puts in a packet, 0 when unknown.
  FrameOrigin onLostFrame(uint32_t uid, uint32_t frameSeq, uint32_t codecFramesPerPacket);

  /// Every fifteen minutes forgets the speakers whose frames have all been handled.
  void onTimeOut(const AudioEventMessage_TimeOut& message);
  void onVoiceStop(const AudioEventMessage_OnVoiceStop& /*message*/) {}

 private:
  struct PendingPacketFrames {
    uint32_t uid = 0, packetSeq = 0;
    FrameList normalFrames, flaggedFrames;
  };

  /// Packets in the order they came, the oldest first, in a ring of `count` items from `head`. The items serve again
  /// once they are taken. The ring grows until it holds kMaxPending, and only a full one turns (`head` leaves 0).
  struct PendingList {
    std::vector<PendingPacketFrames> items;
    size_t head = 0, count = 0;

    PendingPacketFrames& at(size_t index) { return items[(head + index) % items.size()]; }
  };

  struct UserFrameRelation {
    SeqRing<FrameList, 2> packetFrames;  ///< A packet's frames not yet handled, ascending.
    SeqRing<uint32_t> framePacket;
    uint32_t lostCount = 0;  ///< Lost frames since the last estimate.
    uint32_t basePacketSeq = 0;
    uint32_t framesPerPacket = kDefaultFramesPerPacket;  ///< Normal frames of the base packet.
    uint32_t lastFrameSeq = 0;                           ///< The frame handled last.
    uint32_t refFrameSeq = 0;                            ///< The newest frame first recorded from the base packet.
  };

  void drainPending();
  void addPacket(UserFrameRelation& user, uint32_t packetSeq, std::span<const uint32_t> normal,
                 std::span<const uint32_t> flagged);
  static void trim(UserFrameRelation& user);
  static FrameOrigin lookupFrame(UserFrameRelation& user, uint32_t frameSeq);

  // Guards the pending list, which the delivering thread fills and the frame queries empty.
  std::mutex m_pendingLock;
  PendingList m_pending;
  os::Relaxed<bool> m_hasPending;

  // Guards the records and the drained list, shared by the frame queries and the purge.
  std::mutex m_recordsLock;
  std::map<uint32_t, UserFrameRelation> m_users;
  PendingList m_draining;
  std::vector<uint32_t> m_newFrames;
};
