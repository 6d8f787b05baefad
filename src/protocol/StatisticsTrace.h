#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/tav/Marshallable.h"

// What the detail traces keep of each received packet and frame. The server reads them as packed entries: the
// sequence number or frame index, then the trace in its wire order, which is not the order kept in memory.

namespace protocol::session {

/// Flags of a trace's `state`.
enum TraceState : uint8_t {
  kTracePlayed = 2,
  kTraceLost = 4,
  kTraceDiscarded = 8,
  kTraceLostFlagged = 16,
};

/// One plain voice packet.
struct PacketTrace : tav::Record<PacketTrace> {
  uint32_t playTime = 0, lossTime = 0;
  uint32_t reserved = 0;
  std::vector<uint32_t> resendTimes;  ///< The last five at most.
  std::vector<uint32_t> recvTimes;    ///< The last five at most.
  uint8_t recvMasterBits = 0;         ///< Bit i: receive i came over a master proxy.
  uint8_t recvPlainBits = 0;          ///< Bit i: receive i came as a plain chat voice packet.
  uint8_t state = 0;
  uint16_t jitterTime = 0;
  uint16_t firstEngineValue = 0;

  static auto fields(auto& self) {
    return std::tie(self.playTime, self.lossTime, self.reserved, self.recvMasterBits, self.recvPlainBits, self.state,
                    self.jitterTime, self.firstEngineValue, self.resendTimes, self.recvTimes);
  }
};

/// One frame of split voice.
struct FrameTrace : tav::Record<FrameTrace> {
  uint32_t playTime = 0, lossTime = 0, discardTime = 0;
  uint32_t packetSeq = 0;  ///< The packet that carried it, 0 while unknown.
  uint8_t state = 0;
  uint16_t jitterTime = 0;
  uint16_t engineValue = 0;

  static auto fields(auto& self) {
    return std::tie(self.playTime, self.lossTime, self.discardTime, self.packetSeq, self.state, self.jitterTime,
                    self.engineValue);
  }
};

/// One packet of split voice.
struct FramePacketTrace : tav::Record<FramePacketTrace> {
  std::vector<uint32_t> resendTimes;  ///< The last five at most.
  std::vector<uint32_t> recvTimes;    ///< The last five at most.
  uint8_t recvMasterBits = 0;         ///< Bit i: receive i came over a master proxy.
  uint8_t recvMarkedBits = 0;         ///< Bit i: receive i carried the marked flag.
  uint32_t state = 0;                 ///< The flags of its frames.
  uint16_t jitterTime = 0;
  uint16_t firstEngineValue = 0;

  static auto fields(auto& self) {
    return std::tie(self.recvMasterBits, self.recvMarkedBits, self.state, self.jitterTime, self.firstEngineValue,
                    self.resendTimes, self.recvTimes);
  }
};

/// One string of a speaker's list in a trace report: `key`, then the trace.
std::string packedTraceEntry(uint32_t key, const tav::Marshallable& trace);

/// The string that heads a run of frames or packets in the frame trace.
std::string packedTraceCount(uint32_t count);

}  // namespace protocol::session
