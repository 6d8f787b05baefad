#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <string_view>

#include "audio/send/FrameContinuousTransStrategy.h"
#include "audio/send/FrameInterleaveTransStrategy.h"
#include "audio/send/FrameTranditionalTransStrategy.h"
#include "audio/send/SenderState.h"

class ISenderChannel;

/// The sender's logic without its channel: it picks the strategy that the server chose, numbers the packets and
/// counts what the encoder delivers.
///
/// Threads: frames come on the engine's thread, the flush on the stop path, the sub-channel gap and the threshold on
/// the task thread; one lock keeps them off the strategies and the numbering at the same time. The channel is called
/// under that lock.
class FrameSender {
 public:
  /// How often the counts of what the encoder delivered are logged, at most.
  static constexpr uint32_t kCountLogIntervalMs = 10001;
  /// Strategy modes from this on send nothing.
  static constexpr uint32_t kStrategyCount = 3;

  /// The channel must outlive the sender.
  explicit FrameSender(ISenderChannel& channel);

  void onFrameArrive(const EncodedFrame& frame);
  void onPacketArrive(uint32_t seq);
  void flush();
  void addSubChannelGap();
  void setCriticalFrameThreshold(uint8_t threshold);

 private:
  /// Logs the first arrival of a frame or a packet, once for either.
  void logFirstArrival(const char* function, const char* what, uint32_t number);

  ISenderChannel& m_channel;
  // Guards the state and the strategies, whose buffers the frame path, the stop path and the task thread share.
  std::mutex m_lock;
  SenderState m_state;
  FrameTranditionalTransStrategy m_traditional{m_state};
  FrameContinuousTransStrategy m_continuous{m_state};
  FrameInterleaveTransStrategy m_interleave{m_state};
  std::array<FrameTransStrategy*, kStrategyCount> m_strategies{&m_traditional, &m_continuous, &m_interleave};

  // The counters belong to the frame path, and the packet path that the engine also calls on its thread; the lock
  // covers them too.
  bool m_firstArrivalLogged = false;
  uint32_t m_framesFromEncoder = 0, m_packetsFromEncoder = 0;
  uint32_t m_lastPacketLogMs, m_lastFrameLogMs;
};
