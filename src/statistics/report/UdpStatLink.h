#pragma once

#include <cstdint>

namespace tav {
struct Marshallable;
}

/// What the UDP-link report needs of the link that it measures. The link implements it.
class UdpStatLink {
 public:
  virtual ~UdpStatLink() = default;
  /// Logged in, and in master mode.
  virtual bool isLoggedInMaster() const = 0;
  /// The proxy's address, in network order.
  virtual uint32_t getPeerIp() const = 0;
  /// Sends the record on this link.
  virtual void sendRecord(uint32_t uri, const tav::Marshallable& record) = 0;
};
