#pragma once

#include <cstdint>

#include "platform/os/Relaxed.h"

/// The play, loss and send counts of a channel since it began. The sender thread counts sends; the rest are counted
/// on the task thread; anyone may read.
struct PacketFrameCounters {
  os::Relaxed<uint32_t> sentPackets;
  os::Relaxed<uint32_t> playedPackets;
  os::Relaxed<uint32_t> lostPackets;  ///< Without the loss flag.
  os::Relaxed<uint32_t> playedFrames;
  os::Relaxed<uint32_t> lostFrames;
  os::Relaxed<uint32_t> discardedFrames;
  os::Relaxed<uint32_t> playedFramesOfKnownPacket;
  os::Relaxed<uint32_t> lostFramesOfKnownPacket;  ///< Lost or discarded.
};
