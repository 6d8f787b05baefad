#pragma once

#include "audio/send/FrameTransStrategy.h"
#include "audio/send/FrameUnits.h"

/// Mode 0: a fixed number of frames of one codec to a packet, as a VoiceChat, with no frame numbers. A short packet
/// goes only at a flush that follows full ones; a flush before any full packet drops what it holds.
class FrameTranditionalTransStrategy final : public FrameTransStrategy {
 public:
  using FrameTransStrategy::FrameTransStrategy;

  void flush() override;

 private:
  void addFrame(const EncodedFrame& frame) override;
  bool jumpsOnCodecChange() const override { return false; }
  /// Sends a packet of `count` frames; with fewer held, a headerless codec's packet is padded with silent frames.
  void sendPacket(size_t count);

  FrameUnits m_units;
};
