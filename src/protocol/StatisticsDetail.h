#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/tav/Marshallable.h"
#include "protocol/Uri.h"
#include "protocol/ZipMarshal.h"

// The minute reports that the server chooses by upload level.

namespace protocol::session {

/// Per speaker, the received packets that were asked for again. Each string is one packed entry of the packet trace
/// (`packedTraceEntry`).
struct PAudioStat : tav::Record<PAudioStat> {
  static constexpr uint32_t kUri = statUri(57);
  uint32_t uid = 0, sid = 0;
  std::string version;
  std::map<uint32_t, std::vector<std::string>> traces;
  static auto fields(auto& self) { return std::tie(self.uid, self.sid, self.version, self.traces); }
};

/// The same for split voice: each string is one packed entry of a frame trace's packet.
struct PAudioSplitResendStat : PAudioStat {
  static constexpr uint32_t kUri = statUri(68);
};

/// A minute of the packet trace, with the jitter changes that came with it. Sent only zipped.
struct PAudioDetailTrace : tav::Record<PAudioDetailTrace> {
  uint32_t uid = 0, sid = 0;
  uint32_t startTime = 0;  ///< Seconds since 1970 when the report began; only the first of its kind carries it.
  std::string version;
  /// Two words per jitter change: (style << 16 | codec rate << 8 | speaking), then (configured << 16 | applied).
  std::vector<uint32_t> jitterWords;
  std::map<uint32_t, std::vector<std::string>> traces;
  static auto fields(auto& self) {
    return std::tie(self.uid, self.sid, self.startTime, self.version, self.jitterWords, self.traces);
  }
};

/// A minute of the frame trace. Per speaker: the frame count, the frames, the packet count, the packets.
struct PAudioDetailTraceFrame : PAudioDetailTrace {};

using PAudioDetailTraceZip = ZipMarshal<PAudioDetailTrace, statUri(59)>;
using PAudioDetailTraceFrameZip = ZipMarshal<PAudioDetailTraceFrame, statUri(61)>;

/// Why and how far a jitter buffer prefetched.
struct JitterPrefetch : tav::Record<JitterPrefetch> {
  uint32_t reason = 0, prefetchCount = 0, frameLengthMs = 0, extra = 0;
  static auto fields(auto& self) { return std::tie(self.reason, self.prefetchCount, self.frameLengthMs, self.extra); }
};

/// A jitter buffer asked to shrink or grow, and what it got.
struct JitterAdjust : tav::Record<JitterAdjust> {
  uint32_t framesAsked = 0, frameLengthMs = 0, framesGranted = 0;
  static auto fields(auto& self) { return std::tie(self.framesAsked, self.frameLengthMs, self.framesGranted); }
};

/// One speaker's jitter buffer over a minute.
struct AudioUserJitterInfo : tav::Record<AudioUserJitterInfo> {
  uint8_t reserved = 0;
  std::vector<uint32_t> bufferLengthsMs;
  std::vector<JitterPrefetch> prefetches;
  std::vector<JitterAdjust> adjusts;
  static auto fields(auto& self) {
    return std::tie(self.reserved, self.bufferLengthsMs, self.prefetches, self.adjusts);
  }
};

struct PAudioJitterBufferStat : tav::Record<PAudioJitterBufferStat> {
  static constexpr uint32_t kUri = statUri(62);
  uint32_t sid = 0, uid = 0;
  std::string version;
  std::map<uint32_t, AudioUserJitterInfo> users;
  static auto fields(auto& self) { return std::tie(self.sid, self.uid, self.version, self.users); }
};

/// Where the master and the slave link are and how long they have been logged in; also kept in abnormal records.
struct PAudioMediaLinkStat : tav::Record<PAudioMediaLinkStat> {
  static constexpr uint32_t kUri = statUri(63);
  uint8_t type = 2;
  uint32_t uid = 0, sid = 0;
  std::string version;
  uint32_t masterIp = 0, masterPort = 0, slaveIp = 0, slavePort = 0;
  // Milliseconds since each link logged in, 0 while it is not.
  uint32_t masterTCPConnectedTime = 0, masterUDPConnectedTime = 0, slaveTCPConnectedTime = 0, slaveUDPConnectedTime = 0;
  // Connection attempts by proxy address.
  std::map<uint32_t, uint32_t> tcpConnectCounts, udpConnectCounts;

  static auto fields(auto& self) {
    return std::tie(self.type, self.uid, self.sid, self.version, self.masterIp, self.masterPort, self.slaveIp,
                    self.slavePort, self.masterTCPConnectedTime, self.masterUDPConnectedTime,
                    self.slaveTCPConnectedTime, self.slaveUDPConnectedTime, self.tcpConnectCounts,
                    self.udpConnectCounts);
  }
};

/// The process-wide drops of the jitter buffers. The two lists came later: `type` says which a sender wrote.
struct PAudioJitterBufferDiscardStat : tav::Marshallable {
  static constexpr uint32_t kUri = statUri(67);
  uint8_t type = 3;
  uint32_t sid = 0, uid = 0;
  std::string version;
  uint32_t byResetLowDelay = 0, byCleardelayLowDelay = 0, byResizeJitterLowDelay = 0;
  uint32_t byResetLowLost = 0, byCleardelayLowLost = 0, byResizeJitterLowLost = 0;
  std::vector<uint32_t> putGetCounts;  ///< Puts, inserted, gets, handed out.
  std::vector<uint64_t> delayFigures;  ///< Delay samples, delay total.

  void marshal(tav::Pack& pack) const override;
  void unmarshal(const tav::Unpack& unpack) override;
};

}  // namespace protocol::session
