#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "rig/MediaProxy.h"

namespace rig {

/// The link side of a proxy: it answers logins (as master or slave), checks and pings on the transport they came
/// over, takes leave notices and measured round trips, and answers ISP tests. It obeys the proxy's faults.
class ProxyLinkService final : public IProxyService {
 public:
  /// What the refusal of a login carries.
  static constexpr uint16_t kRejectCode = 559;
  /// The recorder port that an accepted login names.
  static constexpr uint16_t kRecorderPort = 7300;
  /// The answer to an ISP test; nobody looks at its URI.
  static constexpr uint32_t kIspTestResUri = (12091u << 8) | 2u;

  explicit ProxyLinkService(MediaProxy& proxy) : m_proxy(proxy) {}

  /// What the proxy sends a client once it has logged in as master over TCP, whole packets in order, as a server
  /// hands a channel its settings. Before traffic starts.
  void setGreeting(std::vector<std::string> packets) { m_greeting = std::move(packets); }

  bool onPacket(ProxyClient& from, const IProtoPacket& packet, bool overUdp) override;
  void onClientGone(ProxyClient& client) override;

 private:
  MediaProxy& m_proxy;
  std::vector<std::string> m_greeting;
};

}  // namespace rig
