#pragma once

#include <cstdint>

#include "protocol/StatisticsTracking.h"

/// Turns the channel's running counts into one minute's worth. Task thread only; the live block's counters may be
/// bumped meanwhile on other threads, and a bump that lands during `take` is counted in the next minute.
class TrackingMinute {
 public:
  /// One reading of how much the engine held of a speaker, into the live block's histogram.
  static void addJitterSample(JitterBufferLenStat& stat, uint32_t jitterMs);

  /// What was counted since the previous call (or since the start). The histogram is the live one, which starts
  /// over.
  MediaProtoTracking take(MediaProtoTracking& live);

 private:
  MediaProtoTracking m_last;
};
