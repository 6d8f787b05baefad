/*
 * Fills one run of numbered packets: a normal frame first closes a held packet that cannot number
 * it, then joins the held units, and full packets go at once.
 */
#include "audio/send/FrameContinuousTransStrategy.h"

#include "audio/send/ISenderChannel.h"

namespace {
constexpr uint32_t kStride = 1;
}

void FrameContinuousTransStrategy::addFrame(const EncodedFrame& frame) {
  const uint32_t lbr = state().channel.lbrOffset();
  if (!frame.flagged) {
    closeBeforeOffsetPassesFrameByte(m_units, m_flagged, m_base, kStride, frame.frameIndex, lbr);
    // The packet's first frame fixes the base: with an offset of 3, frame 10 opens at base 7.
    if (m_units.empty()) m_base = splitBase(frame.frameIndex, lbr);
  }
  appendSplitUnit(frame.flagged ? m_flagged : m_units, frame);
  const size_t perPacket = framesPerPacket();
  if (perPacket == 0) return;
  while (m_units.size() >= perPacket) sendSplitPacket(m_units, m_flagged, perPacket, m_base, kStride, lbr);
}

void FrameContinuousTransStrategy::flush() {
  flushSplit(m_units, m_flagged, m_base, kStride, state().channel.lbrOffset());
}
