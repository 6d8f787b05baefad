/*
 * Folds the latest signalling messages into one snapshot and prints it as trace text. The keep
 * method picks a payload by the message's uri and overwrites what the previous message of that
 * kind left, so the snapshot holds the last of each kind and no history. The stream operator
 * writes the fields in a fixed order, with the header's defaults for a kind that has not come yet,
 * and leaves the lists to writeList.
 */
#include "statistics/trace/SessionTraceInfo.h"

#include <ostream>
#include <vector>

#include "foundation/SignalMsg.h"
#include "platform/tamrin/ProtoHelper.h"

namespace {

using protocol::session::IpInfo;

// An entry without a port of a kind shows 0 in its place.
uint16_t firstOr0(const std::vector<uint16_t>& ports) { return ports.empty() ? 0 : ports.front(); }

// Only the first port of each kind is shown: an entry with TCP ports 80 and 8080 and no UDP port
// ends in ":80:0".
void writeList(std::ostream& out, const std::vector<IpInfo>& list) {
  out << "{IP/TCP_Port/UDP_Port:[";
  // Empty before the first entry and a comma afterwards, so an empty list prints as "[]" and no
  // comma trails.
  const char* separator = "";
  for (const IpInfo& entry : list) {
    out << separator << ProtoHelper::IPToString(entry.ip) << ':' << firstOr0(entry.tcpPorts) << ':'
        << firstOr0(entry.udpPorts);
    separator = ",";
  }
  // The line end belongs to the list, so the field that the caller writes next starts a new line
  // with its comma.
  out << "]}\n";
}

}  // namespace

void SessionTraceInfo::keep(const AudioEventMessage_SignalMsg& message) {
  using protocol::session::PAdjustMediaProxyInfo;
  using protocol::session::PForceConnectMediaProxy;
  using protocol::session::PGetAllMediaProxyInfoRes;
  using protocol::session::POnGetMediaProxyInfo;
  using protocol::session::PSessionProxyUpdate3;
  // Each case sets payload and time together, so a printed time belongs to the value it stands
  // with.
  switch (message.uri) {
    case POnGetMediaProxyInfo::kUri:
      proxyInfo = message.proxyInfo;
      lastMediaProxyInfoTime = message.time;
      break;
    case PAdjustMediaProxyInfo::kUri:
      adjustInfo = message.adjustInfo;
      lastAdjustMediaProxyInfoTime = message.time;
      break;
    case PForceConnectMediaProxy::kUri:
      forceInfo = message.forceInfo;
      lastForceConnectMediaProxyTime = message.time;
      break;
    case PSessionProxyUpdate3::kUri:
      lastRmedMPIpByPSessionProxyUpdate3 = message.droppedProxyIp;
      lastPSessionProxyUpdate3Time = message.time;
      break;
    case PGetAllMediaProxyInfoRes::kUri:
      PGetAllMediaProxyInfoResSize = message.allProxiesCount;
      lastAllMediaProxyInfoResTime = message.time;
      break;
    default:
      break;
  }
}

std::ostream& operator<<(std::ostream& out, const SessionTraceInfo& info) {
  out << "{POnGetMediaProxyInfo:";
  writeList(out, info.proxyInfo.list);
  out << ",lastMediaProxyInfoTime:" << info.lastMediaProxyInfoTime
      << ",lastRmedMPIpByPSessionProxyUpdate3:" << ProtoHelper::IPToString(info.lastRmedMPIpByPSessionProxyUpdate3)
      << ",lastPSessionProxyUpdate3Time:" << info.lastPSessionProxyUpdate3Time << ",\nPAdjustMediaProxyInfo:";
  writeList(out, info.adjustInfo.list);
  out << ",lastAdjustMediaProxyInfoTime:" << info.lastAdjustMediaProxyInfoTime << " ,\nPForceConnectMediaProxy:";
  writeList(out, info.forceInfo.list);
  return out << ",lastForceConnectMediaProxyTime:" << info.lastForceConnectMediaProxyTime
             << ",PGetAllMediaProxyInfoResSize:" << info.PGetAllMediaProxyInfoResSize
             << ",lastAllMediaProxyInfoResTime:" << info.lastAllMediaProxyInfoResTime << "}\n";
}
