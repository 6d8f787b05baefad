#pragma once

#include <cstdint>
#include <iosfwd>

#include "protocol/ProxyList.h"

struct AudioEventMessage_SignalMsg;

/// The last proxy lists and commands that the channel was sent, with the times they arrived, for the trace texts.
/// Task thread only.
struct SessionTraceInfo {
  protocol::session::POnGetMediaProxyInfo proxyInfo;
  uint32_t lastMediaProxyInfoTime = 0;
  uint32_t lastRmedMPIpByPSessionProxyUpdate3 = 0;
  uint32_t lastPSessionProxyUpdate3Time = 0;
  protocol::session::PAdjustMediaProxyInfo adjustInfo;
  uint32_t lastAdjustMediaProxyInfoTime = 0;
  protocol::session::PForceConnectMediaProxy forceInfo;
  uint32_t lastForceConnectMediaProxyTime = 0;
  uint32_t PGetAllMediaProxyInfoResSize = 0;
  uint32_t lastAllMediaProxyInfoResTime = 0;

  /// Keeps what the message carries when it is one of the five kinds followed; ignores any other.
  void keep(const AudioEventMessage_SignalMsg& message);
};

/// The text form that the server reads, line ends included.
std::ostream& operator<<(std::ostream& out, const SessionTraceInfo& info);
