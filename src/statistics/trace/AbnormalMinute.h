#pragma once

#include "protocol/StatisticsTracking.h"

/// Whether a minute of voice went so badly that it is worth keeping for later sessions.
class AbnormalMinute {
 public:
  enum class Verdict {
    kNormal,
    kFramesDiscarded,    ///< The engine threw away a large share of what it was given.
    kVideoFramesLost,    ///< Voice that went through the video module did not come back.
    kConnectionTrouble,  ///< Little voice and unanswered keep-alive pings.
  };

  /// Judges one minute's counts, and logs why a minute is abnormal.
  static Verdict judge(const MediaProtoTracking& minute);
};
