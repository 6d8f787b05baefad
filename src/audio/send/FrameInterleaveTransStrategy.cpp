/*
 * Deals normal frames in turn to two lanes, each filling packets from its own base, while a
 * flagged frame leaves the turn as it is.
 */
#include "audio/send/FrameInterleaveTransStrategy.h"

#include "audio/send/ISenderChannel.h"

namespace {
constexpr uint32_t kStride = 2;
}

void FrameInterleaveTransStrategy::addFrame(const EncodedFrame& frame) {
  // Each lane holds every other frame, so the low-bit-rate lag spans twice as many frame numbers.
  const uint32_t lag = kStride * state().channel.lbrOffset();
  Lane& lane = m_lanes[m_current];
  const size_t other = (m_current + 1) % m_lanes.size();
  Lane& otherLane = m_lanes[other];
  if (!frame.flagged) {
    closeBeforeOffsetPassesFrameByte(lane.units, lane.flagged, lane.base, kStride, frame.frameIndex, lag);
    // With an offset of 3 the lag is 6: frame 10 opens its lane at base 4, and frame 12 in the
    // same lane gets offset 8.
    if (lane.units.empty()) lane.base = splitBase(frame.frameIndex, lag);
  }
  // The turn has already passed on from the last normal frame's lane, so for a flagged frame that
  // lane is the other one.
  appendSplitUnit(frame.flagged ? otherLane.flagged : lane.units, frame);
  sendReady(lane, lag);
  if (!frame.flagged) m_current = other;
}

void FrameInterleaveTransStrategy::sendReady(Lane& lane, uint32_t lag) {
  const size_t perPacket = framesPerPacket();
  if (perPacket == 0) return;
  while (lane.units.size() >= perPacket) sendSplitPacket(lane.units, lane.flagged, perPacket, lane.base, kStride, lag);
}

void FrameInterleaveTransStrategy::flush() {
  const uint32_t lag = kStride * state().channel.lbrOffset();
  for (size_t i = 0; i < m_lanes.size(); ++i) {
    m_current = i;
    Lane& lane = m_lanes[i];
    flushSplit(lane.units, lane.flagged, lane.base, kStride, lag);
  }
  m_current = 0;
}
