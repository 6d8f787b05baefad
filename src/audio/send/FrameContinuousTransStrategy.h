#pragma once

#include <cstdint>

#include "audio/send/FrameTransStrategy.h"
#include "audio/send/FrameUnits.h"

/// Mode 1: numbered frames in order, each behind its frame byte, with the flagged frames of the low-bit-rate copy
/// riding in the packet that reaches past them.
class FrameContinuousTransStrategy final : public FrameTransStrategy {
 public:
  using FrameTransStrategy::FrameTransStrategy;

  void flush() override;

 private:
  void addFrame(const EncodedFrame& frame) override;
  bool jumpsOnCodecChange() const override { return true; }

  FrameUnits m_units;
  FrameUnits m_flagged;
  uint32_t m_base = 0;  ///< The frame index of the packet being filled.
};
