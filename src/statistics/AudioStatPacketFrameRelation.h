#pragma once

#include <cstdint>
#include <span>

#include "statistics/trace/FrameRelationBook.h"

class Voxtra;
struct FramePacket;

/// Which received packet each frame of a speaker came from: the receiver records every split packet, and the
/// handler asks before it reports a frame played, lost or discarded.
///
/// Made by the receiver, which destroys it before the signal table; subscribed from construction to destruction.
/// Threads: `on_receive_packet` on the delivering thread, the frame queries on the engine's threads, the tick on the
/// task thread. The queries take the relation's own lock and call nothing while they hold it.
class AudioStatPacketFrameRelation final : public FrameRelationBook {
 public:
  explicit AudioStatPacketFrameRelation(Voxtra* owner);
  ~AudioStatPacketFrameRelation() override;

  void on_receive_packet(uint32_t uid, uint32_t packetSeq, std::span<const uint32_t> normalFrames,
                         std::span<const uint32_t> flaggedFrames) {
    onReceivePacket(uid, packetSeq, normalFrames, flaggedFrames);
  }
  FramePacket on_play_frame(uint32_t uid, uint32_t frameSeq);
  FramePacket on_discard_frame(uint32_t uid, uint32_t frameSeq);
  /// Asks the handler what the codec last received puts in a packet.
  FramePacket on_lost_frame(uint32_t uid, uint32_t frameSeq);

 private:
  Voxtra* m_pVoxtra;
  AudioEventSignalTable* m_pSignals;
};
