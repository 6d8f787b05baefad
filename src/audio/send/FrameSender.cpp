/*
 * Takes encoded frames under one lock and hands each to the strategy of the channel's current
 * mode, which packs it and pushes full packets back to the channel. The strategies share one
 * sender state, so the numbering runs on across a change of mode. Arrivals are also counted, and
 * the counts logged at intervals.
 */
#include "audio/send/FrameSender.h"

#include "audio/send/ISenderChannel.h"
#include "foundation/LogRecord.h"
#include "platform/os/Clock.h"

namespace {

/// Whether the interval since `lastMs` is over; if so it starts again. Compared as a signed difference, as a clock
/// that wraps needs.
bool intervalPassed(uint32_t& lastMs, uint32_t intervalMs) {
  const uint32_t now = os::nowMs();
  // The unsigned subtraction survives the wrap: from 4294967000 to 9705 it gives 10001, which ends
  // an interval of 10001.
  if (static_cast<int32_t>(now - lastMs) < static_cast<int32_t>(intervalMs)) return false;
  lastMs = now;
  return true;
}

}  // namespace

FrameSender::FrameSender(ISenderChannel& channel)
    : m_channel(channel), m_state(channel), m_lastPacketLogMs(os::nowMs()), m_lastFrameLogMs(m_lastPacketLogMs) {}

void FrameSender::onFrameArrive(const EncodedFrame& frame) {
  const std::lock_guard guard(m_lock);
  logFirstArrival("AudioSender::onFrameArrive", "First frame arrive from audio module, frameIndex:", frame.frameIndex);
  const uint32_t mode = m_channel.ftmMode();
  // With a mode out of range the frame is not packed, but it still counts below, and the last
  // valid strategy stays selected.
  if (mode < kStrategyCount) {
    if (mode != m_state.strategyIndex) {
      // The old strategy must flush before the index changes, since split packets are stamped with
      // that index as their mode.
      m_strategies[m_state.strategyIndex]->flush();
      m_state.jumpForFormChange();
      m_state.strategyIndex = mode;
    }
    m_strategies[mode]->frame(frame);
  }
  m_channel.countEncodedFrame();
  ++m_framesFromEncoder;
  if (intervalPassed(m_lastFrameLogMs, kCountLogIntervalMs)) {
    LOG_RECORD("AudioSender::onFrameArrive") << "NumFrameRecvFromEncoder=" << m_framesFromEncoder;
  }
}

void FrameSender::onPacketArrive(uint32_t seq) {
  const std::lock_guard guard(m_lock);
  logFirstArrival("AudioSender::onPacketArrive", "First packet arrive from audio module, seq:", seq);
  ++m_packetsFromEncoder;
  if (intervalPassed(m_lastPacketLogMs, kCountLogIntervalMs)) {
    LOG_RECORD("AudioSender::onPacketArrive") << "NumPacketRecvFromEncoder=" << m_packetsFromEncoder;
  }
}

void FrameSender::flush() {
  const std::lock_guard guard(m_lock);
  const uint32_t mode = m_channel.ftmMode();
  if (mode < kStrategyCount) m_strategies[mode]->flush();
}

void FrameSender::addSubChannelGap() {
  const std::lock_guard guard(m_lock);
  m_state.seq += SenderState::kSubChannelGap;
}

void FrameSender::setCriticalFrameThreshold(uint8_t threshold) {
  const std::lock_guard guard(m_lock);
  // Zero turns the marking off; otherwise split frames of at least this criticality are marked.
  m_state.criticalThreshold = threshold;
}

void FrameSender::logFirstArrival(const char* function, const char* what, uint32_t number) {
  if (m_firstArrivalLogged) return;
  m_firstArrivalLogged = true;
  LOG_RECORD(function) << what << number;
}
