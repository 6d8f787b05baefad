/*
 * Ties the frame-to-packet book to one channel: it listens on the owner's signal table for as long
 * as it lives, and narrows the book's answer about a played, discarded or lost frame to the packet
 * and whether it was found.
 */
#include "statistics/AudioStatPacketFrameRelation.h"

#include "audio/AudioHandler.h"
#include "foundation/AudioLogCtrl.h"
#include "session/Voxtra.h"

namespace {

FramePacket toFramePacket(FrameOrigin origin) { return {origin.packetSeq, origin.found}; }

}  // namespace

AudioStatPacketFrameRelation::AudioStatPacketFrameRelation(Voxtra* owner)
    : m_pVoxtra(owner), m_pSignals(owner->getEventSignals()) {
  if (m_pSignals != nullptr) subscribe(*m_pSignals);
}

AudioStatPacketFrameRelation::~AudioStatPacketFrameRelation() {
  ASDK_LOG("AudioStatPacketFrameRelation::~AudioStatPacketFrameRelation, enter.");
  // Runs while the base's records still exist; they are destroyed only after this body.
  if (m_pSignals != nullptr) unsubscribe(*m_pSignals);
}

FramePacket AudioStatPacketFrameRelation::on_play_frame(uint32_t uid, uint32_t frameSeq) {
  return toFramePacket(onPlayFrame(uid, frameSeq));
}

FramePacket AudioStatPacketFrameRelation::on_discard_frame(uint32_t uid, uint32_t frameSeq) {
  return toFramePacket(onDiscardFrame(uid, frameSeq));
}

FramePacket AudioStatPacketFrameRelation::on_lost_frame(uint32_t uid, uint32_t frameSeq) {
  const AudioHandler* handler = m_pVoxtra->getAudioHandler();
  // With no handler the book is given 0 frames per packet.
  const uint32_t framesPerPacket =
      handler != nullptr ? handler->getFramesPerPacket(handler->getLastRecvCodecType()) : 0;
  return toFramePacket(onLostFrame(uid, frameSeq, framesPerPacket));
}
