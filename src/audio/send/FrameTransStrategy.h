#pragma once

#include <cstdint>
#include <string_view>

#include "audio/send/SenderState.h"

class FrameUnits;

/// One frame as the encoder delivered it.
struct EncodedFrame {
  uint32_t frameIndex = 0;
  std::string_view data;
  uint32_t codecType = 0;
  uint8_t firstByte = 0;
  uint8_t criticality = 0;
  bool flagged = false;
};

/// One way of packing frames into packets. What every strategy does alike is here: the flush on a change of codec or
/// first byte, the frame units, the split packet of the two strategies that number their frames, and the loopback of
/// each frame to the video path.
class FrameTransStrategy {
 public:
  explicit FrameTransStrategy(SenderState& state) : m_state(state) {}
  FrameTransStrategy(const FrameTransStrategy&) = delete;
  FrameTransStrategy& operator=(const FrameTransStrategy&) = delete;
  virtual ~FrameTransStrategy() = default;

  void frame(const EncodedFrame& frame);
  /// Sends what can go, and drops what cannot.
  virtual void flush() = 0;

 protected:
  virtual void addFrame(const EncodedFrame& frame) = 0;
  /// Whether a change of codec or first byte also jumps the numbering.
  virtual bool jumpsOnCodecChange() const = 0;

  SenderState& state() { return m_state; }
  uint32_t framesPerPacket();
  /// Appends [frame byte][codec header][frame] for the split strategies; the frame byte's offset is written when the
  /// unit's packet goes, from that packet's base.
  void appendSplitUnit(FrameUnits& units, const EncodedFrame& frame);
  /// Appends [codec header][frame] for the traditional strategy.
  void appendWholeUnit(FrameUnits& units, const EncodedFrame& frame);
  /// Sends a split packet of the first `count` units and the flagged units that fall inside it, each flagged unit
  /// numbered as the frame `lag` before its own; returns the units taken from `units`.
  size_t sendSplitPacket(FrameUnits& units, FrameUnits& flagged, size_t count, uint32_t base, uint32_t stride,
                         uint32_t lag);
  /// Sends every held unit, in as few packets as their offsets from `base` allow, and drops the flagged units left.
  void flushSplit(FrameUnits& units, FrameUnits& flagged, uint32_t& base, uint32_t stride, uint32_t lag);
  /// Where a split packet that opens with the normal frame `frameIndex` counts its frames from: `lag` numbers back,
  /// where the flagged frames that trail it begin.
  static uint32_t splitBase(uint32_t frameIndex, uint32_t lag);
  /// A frame byte holds offsets up to 15, and a listener numbers a frame by its packet's base plus that offset. So when
  /// the normal frame `frameIndex` lies further from the held units' `base`, the units go now, in packets whose
  /// offsets fit, and the frame opens the next one. Nothing is sent for a codec without packets.
  void closeBeforeOffsetPassesFrameByte(FrameUnits& units, FrameUnits& flagged, uint32_t& base, uint32_t stride,
                                        uint32_t frameIndex, uint32_t lag);

 private:
  /// Sends the held units as packets whose offsets from `base` fit, moving `base` on; returns the units of the last.
  size_t sendHeldAsFittingPackets(FrameUnits& units, FrameUnits& flagged, uint32_t& base, uint32_t stride,
                                  uint32_t lag);
  void logOffsetCut(size_t held, uint32_t offset);
  void logFlaggedLeftOut(uint32_t frameIndex, uint32_t base);
  void appendUnit(FrameUnits& units, const EncodedFrame& frame, const uint8_t* frameByte);

  SenderState& m_state;
};
