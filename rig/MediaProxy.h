#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/os/Network.h"

class IProtoPacket;

namespace tav {
struct Marshallable;
}

namespace rig {

class ProxyHub;

/// One client as a proxy sees it: its TCP connection, its UDP address once it has spoken, and who it said it is.
class ProxyClient {
 public:
  virtual ~ProxyClient() = default;

  virtual void sendTcp(std::string_view packet) = 0;
  /// Dropped while the client's UDP address is unknown.
  virtual void sendUdp(std::string_view packet) = 0;
  /// Over UDP when the client is there, else over TCP.
  virtual void send(std::string_view packet) = 0;
  void send(uint32_t uri, const tav::Marshallable& record);

  uint32_t uid = 0, sid = 0, pid = 0;
  bool tcpLoggedIn = false, udpLoggedIn = false;
  bool master = false;  ///< Logged in as master rather than slave.
};

/// A piece of the proxy's protocol: the link side (logins, checks, pings, leaving) or the voice side (relay, parity,
/// acknowledgements, resends). It answers whether it took the packet.
class IProxyService {
 public:
  virtual ~IProxyService() = default;
  virtual bool onPacket(ProxyClient& from, const IProtoPacket& packet, bool overUdp) = 0;
  virtual void onClientGone(ProxyClient& client) = 0;
};

/// What a test can make a proxy do wrong.
struct ProxyFaults {
  bool rejectLogins = false;  ///< Answers every login with a refusal.
  bool stallLogins = false;   ///< Accepts TCP and never answers a login.
  bool dropUdp = false;       ///< Neither reads nor sends datagrams.
};

/// A media proxy on a network: it listens on a TCP and a UDP port, frames what arrives and hands each packet to its
/// services in order. Several proxies share one hub, so that voice reaches the clients of the others.
class MediaProxy {
 public:
  MediaProxy(os::INetwork& network, os::Endpoint tcp, os::Endpoint udp, ProxyHub& hub);
  ~MediaProxy();

  void addService(std::unique_ptr<IProxyService> service);
  ProxyFaults& faults() { return m_faults; }

  os::Endpoint tcpEndpoint() const;
  os::Endpoint udpEndpoint() const;
  ProxyHub& hub() { return m_hub; }

  /// Closes every socket, as a proxy that dies.
  void kill();

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
  ProxyHub& m_hub;
  ProxyFaults m_faults;
};

}  // namespace rig
