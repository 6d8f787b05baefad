#pragma once

#include <array>
#include <cstdint>

#include "audio/send/FrameTransStrategy.h"
#include "audio/send/FrameUnits.h"

/// Mode 2: normal frames alternate between two lanes, so that one lost packet costs every other frame of a stretch
/// rather than the stretch. A flagged frame trails its normal frame, so it joins the lane that the last normal frame
/// went to.
class FrameInterleaveTransStrategy final : public FrameTransStrategy {
 public:
  using FrameTransStrategy::FrameTransStrategy;

  void flush() override;

 private:
  struct Lane {
    FrameUnits units;
    FrameUnits flagged;
    uint32_t base = 0;
  };

  void addFrame(const EncodedFrame& frame) override;
  bool jumpsOnCodecChange() const override { return true; }
  void sendReady(Lane& lane, uint32_t lag);

  std::array<Lane, 2> m_lanes;
  size_t m_current = 0;
};
