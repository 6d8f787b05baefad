#pragma once

#include <cstdint>

#include "foundation/AudioEventMessage.h"
#include "protocol/ProxyList.h"

/// A proxy list or command has arrived. Only the member that goes with `uri` is filled.
struct AudioEventMessage_SignalMsg : NumberedEvent<34> {
  uint32_t uri = 0, time = 0;
  protocol::session::POnGetMediaProxyInfo proxyInfo;
  uint32_t droppedProxyIp = 0;
  protocol::session::PAdjustMediaProxyInfo adjustInfo;
  protocol::session::PForceConnectMediaProxy forceInfo;
  uint32_t allProxiesCount = 0;
};
