#include "statistics/trace/TrackingMinute.h"

void TrackingMinute::addJitterSample(JitterBufferLenStat& stat, uint32_t jitterMs) {
  if (jitterMs < 100) {
    ++stat.lessThan100Count;
  } else if (jitterMs < 200) {
    ++stat.lessThan200Count;
  } else if (jitterMs >= 400) {
    ++stat.above400Count;
  } else {
    ++stat.lessThan400Count;
  }
  ++stat.sampleCount;
  stat.sampleSum += jitterMs;
  stat.avg = stat.sampleSum / stat.sampleCount;
}

MediaProtoTracking TrackingMinute::take(MediaProtoTracking& live) {
  // One copy, so that the minute and the next base line agree even while the voice path counts on.
  const MediaProtoTracking now = live;
  MediaProtoTracking minute = now - m_last;
  minute.jitterBufferLenStat = live.jitterBufferLenStat;
  live.jitterBufferLenStat = {};
  m_last = now;
  m_last.jitterBufferLenStat = {};
  return minute;
}
