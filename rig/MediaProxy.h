#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
/// Its operations run on the network's thread, inside the proxy's callbacks.
class ProxyClient {
 public:
  virtual ~ProxyClient() = default;

  virtual void sendTcp(std::string_view packet) = 0;
  /// Dropped while the client's UDP address is unknown.
  virtual void sendUdp(std::string_view packet) = 0;
  /// Over UDP while the client is logged in there and its datagrams keep coming, else over TCP.
  virtual void send(std::string_view packet) = 0;
  void send(uint32_t uri, const tav::Marshallable& record);

  uint32_t uid = 0, sid = 0, pid = 0;
  bool tcpLoggedIn = false, udpLoggedIn = false;
  bool master = false;  ///< Logged in as master rather than slave.

  bool loggedIn() const { return tcpLoggedIn || udpLoggedIn; }
};

/// A piece of the proxy's protocol: the link side (logins, checks, pings, leaving) or the voice side (relay, parity,
/// acknowledgements, resends). It answers whether it took the packet. Called on the network's thread, one packet
/// at a time.
class IProxyService {
 public:
  virtual ~IProxyService() = default;
  virtual bool onPacket(ProxyClient& from, const IProtoPacket& packet, bool overUdp) = 0;
  virtual void onClientGone(ProxyClient& client) = 0;
};

/// What a test can make a proxy do wrong. Any thread may change them at any time.
struct ProxyFaults {
  std::atomic<bool> rejectLogins = false;  ///< Answers every login with a refusal.
  std::atomic<bool> stallLogins = false;   ///< Accepts TCP and never answers a login or a check.
  std::atomic<bool> closeOnLogin = false;  ///< Accepts TCP and closes the connection as soon as it speaks.
  std::atomic<bool> dropUdp = false;       ///< Neither reads nor sends datagrams.
  /// What goes out from now on: random bytes in place of each packet, over TCP and UDP alike, or each TCP packet one
  /// byte per send (which a reader must still take whole).
  std::atomic<bool> sendGarbage = false;
  std::atomic<bool> trickleTcp = false;
  /// Each packet that goes out from now on, over TCP and UDP alike, with half its body and a length that says so:
  /// the framing is sound and only the record cannot be read (one without a body goes as it is).
  std::atomic<bool> cutPackets = false;
  /// Keeps every connection open and takes nothing more from it or from its UDP port, as a proxy that hangs.
  std::atomic<bool> stopReading = false;
};

/// One packet as it reached the proxy, before any service saw it.
struct ProxyArrival {
  uint32_t uri = 0;
  uint16_t resCode = 0;
  bool overUdp = false;
  std::string body;
  uint32_t uid = 0, sid = 0;  ///< Of the client, as far as it was known then.
  uint16_t clientPort = 0;    ///< The client's UDP port the datagram came from; 0 over TCP.
};

/// A media proxy on a network: it listens on a TCP and a UDP port, frames what arrives and hands each packet to its
/// services in order. Several proxies may share one hub, so that voice reaches the clients of the others; a proxy
/// that serves only links needs none.
///
/// Threads: the network's thread runs its callbacks and services; tests read what it saw and set faults from
/// their own. It must outlive nothing of the network: destroy it before the network.
class MediaProxy {
 public:
  MediaProxy(os::INetwork& network, os::Endpoint tcp, os::Endpoint udp, ProxyHub* hub = nullptr);
  ~MediaProxy();
  MediaProxy(const MediaProxy&) = delete;
  MediaProxy& operator=(const MediaProxy&) = delete;

  /// Before traffic starts.
  void addService(std::unique_ptr<IProxyService> service);
  ProxyFaults& faults() { return m_faults; }

  os::Endpoint tcpEndpoint() const;
  os::Endpoint udpEndpoint() const;
  ProxyHub* hub() { return m_hub; }

  /// Every packet received so far, in arrival order.
  std::vector<ProxyArrival> received() const;
  /// The URIs of what was received, over one transport.
  std::vector<uint32_t> receivedUris(bool overUdp) const;
  /// Forgets what was received so far, for a proxy that runs for long.
  void forgetReceived();
  uint32_t acceptedCount() const;
  /// Runs `call` for each client that is there, on the caller's thread; keep it short. A client whose connection
  /// ended is forgotten, with what it had received, once the next client arrives.
  void forEachClient(const std::function<void(ProxyClient&)>& call);

  /// From now on drops each datagram, in and out, with chance `share` (0 to 1), as drawn from `seed`: loss on a path
  /// of real sockets, where the network itself loses nothing.
  void setUdpLoss(double share, uint32_t seed);

  /// Closes every socket, as a proxy that dies.
  void kill();

 private:
  class Impl;
  std::unique_ptr<Impl> m_impl;
  ProxyHub* m_hub;
  ProxyFaults m_faults;
};

}  // namespace rig
