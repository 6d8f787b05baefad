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
  /// Appends [frame byte][codec header][frame] for the split strategies; the frame byte carries the offset.
  void appendSplitUnit(FrameUnits& units, const EncodedFrame& frame, uint32_t offset);
  /// Appends [codec header][frame] for the traditional strategy.
  void appendWholeUnit(FrameUnits& units, const EncodedFrame& frame);
  /// Sends a split packet of the first `count` units and the flagged units that fall inside it; returns the units
  /// taken from `units`.
  size_t sendSplitPacket(FrameUnits& units, FrameUnits& flagged, size_t count, uint32_t base, uint32_t stride);

 private:
  void appendUnit(FrameUnits& units, const EncodedFrame& frame, const uint8_t* frameByte);

  SenderState& m_state;
};
