#include "rig/MediaProxy.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <list>
#include <mutex>
#include <random>
#include <utility>

#include "platform/os/Clock.h"
#include "platform/tamrin/Framing.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoPacketPool.h"
#include "protocol/Link.h"
#include "rig/ProxyHub.h"

namespace rig {

void ProxyClient::send(uint32_t uri, const tav::Marshallable& record) { send(ProtoHelper::ProtoToString(uri, record)); }

namespace {

// The records that name their sender in their first two words, uid then sid: what a client says before anything
// else over UDP, so that its datagrams can be put with its TCP connection.
/// How long a client's datagrams may pause before voice for it goes over TCP instead: a few of its keep-alives.
constexpr uint32_t kUdpQuietMs = 12'000;

bool namesSender(uint32_t uri) {
  namespace ps = protocol::session;
  return uri == ps::PMediaProxyCheck::kUri || uri == ps::PMediaProxyPing::kUri || uri == ps::PLoginMediaProxy2::kUri;
}

/// Halves the body of the packet in `bytes` and makes its length say so.
void cutBody(std::string& bytes) {
  const framing::HeadInfo head = framing::readHead(bytes);
  const bool framed = head.head == framing::Head::kSignal || head.head == framing::Head::kAudio;
  if (!framed || head.length != bytes.size()) return;
  const uint32_t header = head.head == framing::Head::kSignal ? framing::kSignalHeaderSize : framing::kAudioHeaderSize;
  const uint32_t length = header + (head.length - header) / 2;
  bytes.resize(length);
  if (head.head == framing::Head::kSignal) {
    std::memcpy(bytes.data(), &length, sizeof length);
  } else {
    bytes[0] = static_cast<char>(length & 0xFF);
    bytes[1] = static_cast<char>(length >> 8);
  }
}

}  // namespace

class MediaProxy::Impl {
 public:
  class Client;

  Impl(MediaProxy& proxy, os::INetwork& network, os::Endpoint tcp, os::Endpoint udp)
      : m_proxy(proxy), m_network(network), m_tcpEndpoint(tcp), m_udpEndpoint(udp) {}

  void start();
  void kill();
  void frame(Client& client, std::string& buffer, std::string_view bytes);
  void dispatch(Client& client, std::string_view bytes, bool overUdp);
  void onDatagram(os::Endpoint from, std::string_view bytes);
  void sendDatagram(os::Endpoint to, std::string_view bytes);
  /// Whether the datagram at hand is to be lost.
  bool lose();
  /// What goes out in place of `packet` under the faults set now: `packet` itself when none is set, else the
  /// spoilt bytes, kept in `spoilt`.
  std::string_view spoil(std::string_view packet, std::string& spoilt);
  os::IStreamHandler& accept(std::unique_ptr<os::IStream> stream);
  /// Keeps a new client and lets the hub reach it, and forgets the clients that have gone; under m_dispatch.
  Client& addLocked(std::unique_ptr<Client> client);
  /// Drops every client whose connection ended, with what it had received; under m_dispatch, and never inside a
  /// callback of one of the clients, which are the handlers of their streams.
  void forgetGoneLocked();

  MediaProxy& m_proxy;
  os::INetwork& m_network;
  const os::Endpoint m_tcpEndpoint, m_udpEndpoint;
  std::vector<std::unique_ptr<IProxyService>> m_services;
  ProtoPacketPool m_pool;

  // Guards the clients and what was received; held while the services run, which the network calls one at a time.
  mutable std::mutex m_dispatch;
  std::list<std::unique_ptr<Client>> m_clients;
  std::vector<ProxyArrival> m_received;
  uint32_t m_accepted = 0;
  bool m_killed = false;

  // Guards the socket pointers for senders; sockets are destroyed outside it.
  std::mutex m_socketLock;
  std::unique_ptr<os::IListener> m_listener;
  std::unique_ptr<os::IDatagramSocket> m_udp;

  // Guards the loss and the garbage: datagrams go out from any thread.
  std::mutex m_lossLock;
  std::mt19937 m_lossDraws;
  std::bernoulli_distribution m_lost{0.0};
  std::mt19937 m_garbageDraws;
};

class MediaProxy::Impl::Client final : public ProxyClient, public os::IStreamHandler {
 public:
  Client(Impl& proxy, std::unique_ptr<os::IStream> stream)
      : m_proxy(proxy), m_overTcp(true), m_stream(std::move(stream)) {}
  explicit Client(Impl& proxy, os::Endpoint udp) : m_proxy(proxy), m_udpPeer(udp), m_hasUdp(true) {}

  void sendTcp(std::string_view packet) override {
    std::string spoilt;
    const std::string_view bytes = m_proxy.spoil(packet, spoilt);
    const std::lock_guard guard(m_streamLock);
    if (!m_stream) return;
    if (!m_proxy.m_proxy.faults().trickleTcp.load()) {
      m_stream->send(bytes);
      return;
    }
    for (size_t i = 0; i < bytes.size(); ++i) m_stream->send(bytes.substr(i, 1));
  }
  void sendUdp(std::string_view packet) override {
    if (m_hasUdp) m_proxy.sendDatagram(m_udpPeer, packet);
  }
  void send(std::string_view packet) override {
    // Voice takes UDP only while the client is logged in there: its leave ends that at once. A client whose
    // datagrams stopped coming has given its UDP link up too, as a real proxy finds out by their silence.
    if (udpLoggedIn && m_hasUdp && os::elapsedSince(m_lastUdpMs.load()) < kUdpQuietMs) {
      sendUdp(packet);
    } else {
      sendTcp(packet);
    }
  }

  void onConnected() override {}
  void onBytes(std::string_view bytes) override {
    if (m_proxy.m_proxy.faults().stopReading.load()) return;
    if (m_proxy.m_proxy.faults().closeOnLogin.load()) {
      dropStream();  // a callback may end its own stream
      return;
    }
    m_proxy.frame(*this, m_buffer, bytes);
  }
  void onEnded(int /*error*/) override {
    {
      const std::lock_guard guard(m_proxy.m_dispatch);
      tcpLoggedIn = false;
      for (const auto& service : m_proxy.m_services) service->onClientGone(*this);
    }
    dropStream();
  }

  /// Takes the stream out, for the caller to destroy outside every lock.
  std::unique_ptr<os::IStream> takeStream() {
    const std::lock_guard guard(m_streamLock);
    return std::move(m_stream);
  }
  void dropStream() { takeStream().reset(); }
  void bindUdp(os::Endpoint peer) {
    m_udpPeer = peer;
    m_hasUdp = true;
  }
  void heardUdp() { m_lastUdpMs.store(os::nowMs()); }
  bool hasUdp() const { return m_hasUdp; }
  bool hasTcp() {
    const std::lock_guard guard(m_streamLock);
    return m_stream != nullptr;
  }
  /// Whether it came over TCP and its connection is over, however it ended.
  bool gone() { return m_overTcp && !hasTcp(); }
  os::Endpoint udpPeer() const { return m_udpPeer; }

 private:
  Impl& m_proxy;
  const bool m_overTcp = false;
  std::mutex m_streamLock;  // guards m_stream, sent on by the services and dropped on the way out
  std::unique_ptr<os::IStream> m_stream;
  std::string m_buffer;  // what arrived over TCP and makes no whole packet yet
  os::Endpoint m_udpPeer;
  bool m_hasUdp = false;
  std::atomic<uint32_t> m_lastUdpMs{os::nowMs()};
};

void MediaProxy::Impl::start() {
  auto listener = m_network.listen(m_tcpEndpoint, [this](std::unique_ptr<os::IStream> stream) -> os::IStreamHandler& {
    return accept(std::move(stream));
  });
  auto udp = m_network.openDatagram(m_udpEndpoint,
                                    [this](os::Endpoint from, std::string_view bytes) { onDatagram(from, bytes); });
  const std::lock_guard guard(m_socketLock);
  m_listener = std::move(listener);
  m_udp = std::move(udp);
}

os::IStreamHandler& MediaProxy::Impl::accept(std::unique_ptr<os::IStream> stream) {
  const std::lock_guard guard(m_dispatch);
  ++m_accepted;
  return addLocked(std::make_unique<Client>(*this, std::move(stream)));
}

MediaProxy::Impl::Client& MediaProxy::Impl::addLocked(std::unique_ptr<Client> client) {
  forgetGoneLocked();
  Client& added = *client;
  m_clients.push_back(std::move(client));
  if (m_proxy.m_hub != nullptr) m_proxy.m_hub->attach(added);
  return added;
}

void MediaProxy::Impl::forgetGoneLocked() {
  // A proxy that runs for long sees clients come and go; a gone one's stream is destroyed, so nothing calls it.
  m_clients.remove_if([this](const std::unique_ptr<Client>& client) {
    if (!client->gone()) return false;
    for (const auto& service : m_services) service->onClientGone(*client);
    if (m_proxy.m_hub != nullptr) m_proxy.m_hub->detach(*client);
    return true;
  });
}

void MediaProxy::Impl::frame(Client& client, std::string& buffer, std::string_view bytes) {
  buffer.append(bytes);
  size_t used = 0;
  while (true) {
    const std::string_view rest = std::string_view(buffer).substr(used);
    const framing::HeadInfo head = framing::readHead(rest);
    if (head.head == framing::Head::kNeedMore || rest.size() < head.length) break;
    if (head.head == framing::Head::kBad) {
      // A stream that lost its framing cannot be read any further.
      buffer.clear();
      client.dropStream();
      return;
    }
    dispatch(client, rest.substr(0, head.length), false);
    used += head.length;
  }
  buffer.erase(0, used);
}

void MediaProxy::Impl::dispatch(Client& client, std::string_view bytes, bool overUdp) {
  const PacketPtr packet = makePacket(m_pool, bytes, 0);
  if (!packet) return;
  const std::lock_guard guard(m_dispatch);
  if (m_killed) return;
  m_received.push_back({packet->getUri(), packet->getResCode(), overUdp, std::string(packet->getBody()), client.uid,
                        client.sid, overUdp ? client.udpPeer().port : uint16_t{0}});
  for (const auto& service : m_services) {
    if (service->onPacket(client, *packet, overUdp)) break;
  }
}

bool MediaProxy::Impl::lose() {
  const std::lock_guard guard(m_lossLock);
  return m_lost(m_lossDraws);
}

std::string_view MediaProxy::Impl::spoil(std::string_view packet, std::string& spoilt) {
  const ProxyFaults& faults = m_proxy.faults();
  const bool cut = faults.cutPackets.load(), garbage = faults.sendGarbage.load();
  if (!cut && !garbage) return packet;
  spoilt.assign(packet);
  if (cut) cutBody(spoilt);
  if (garbage) {
    const std::lock_guard guard(m_lossLock);
    for (char& byte : spoilt) byte = static_cast<char>(m_garbageDraws());
  }
  return spoilt;
}

void MediaProxy::Impl::onDatagram(os::Endpoint from, std::string_view bytes) {
  if (m_proxy.faults().dropUdp.load() || m_proxy.faults().stopReading.load() || lose()) return;
  const framing::HeadInfo head = framing::readHead(bytes);
  if (head.head == framing::Head::kNeedMore || head.head == framing::Head::kBad || head.length != bytes.size()) return;
  Client* client = nullptr;
  {
    const std::lock_guard guard(m_dispatch);
    for (const auto& known : m_clients) {
      if (known->hasUdp() && known->udpPeer() == from) client = known.get();
    }
    if (client == nullptr && head.head == framing::Head::kSignal && bytes.size() >= framing::kSignalHeaderSize + 8) {
      uint32_t uri = 0, uid = 0, sid = 0;
      std::memcpy(&uri, bytes.data() + 4, 4);
      std::memcpy(&uid, bytes.data() + framing::kSignalHeaderSize, 4);
      std::memcpy(&sid, bytes.data() + framing::kSignalHeaderSize + 4, 4);
      if (namesSender(uri)) {
        // The newest TCP connection of the same user in the same channel: a link that reconnected has a new one.
        const auto found =
            std::find_if(m_clients.rbegin(), m_clients.rend(), [&](const std::unique_ptr<Client>& known) {
              return known->uid == uid && known->sid == sid && known->hasTcp();
            });
        if (found != m_clients.rend()) client = found->get();
        if (client == nullptr) {
          client = &addLocked(std::make_unique<Client>(*this, from));
          client->uid = uid;
          client->sid = sid;
        }
        client->bindUdp(from);
      }
    }
    if (client == nullptr) client = &addLocked(std::make_unique<Client>(*this, from));
    client->heardUdp();
  }
  dispatch(*client, bytes, true);
}

void MediaProxy::Impl::sendDatagram(os::Endpoint to, std::string_view bytes) {
  if (m_proxy.faults().dropUdp.load() || lose()) return;
  std::string spoilt;
  const std::string_view out = spoil(bytes, spoilt);
  const std::lock_guard guard(m_socketLock);
  if (m_udp) m_udp->sendTo(to, out);
}

void MediaProxy::Impl::kill() {
  std::vector<std::unique_ptr<os::IStream>> streams;
  {
    const std::lock_guard guard(m_dispatch);
    m_killed = true;
    for (const auto& client : m_clients) {
      // A dead proxy's clients hear nothing more, and the hub may outlive them.
      if (m_proxy.m_hub != nullptr) m_proxy.m_hub->detach(*client);
      if (auto stream = client->takeStream()) streams.push_back(std::move(stream));
    }
  }
  std::unique_ptr<os::IListener> listener;
  std::unique_ptr<os::IDatagramSocket> udp;
  {
    const std::lock_guard guard(m_socketLock);
    listener = std::move(m_listener);
    udp = std::move(m_udp);
  }
  // Destroyed here, outside the locks that their callbacks take.
  streams.clear();
  listener.reset();
  udp.reset();
}

MediaProxy::MediaProxy(os::INetwork& network, os::Endpoint tcp, os::Endpoint udp, ProxyHub* hub)
    : m_impl(std::make_unique<Impl>(*this, network, tcp, udp)), m_hub(hub) {
  m_impl->start();
}

MediaProxy::~MediaProxy() { m_impl->kill(); }

void MediaProxy::addService(std::unique_ptr<IProxyService> service) {
  const std::lock_guard guard(m_impl->m_dispatch);
  m_impl->m_services.push_back(std::move(service));
}

os::Endpoint MediaProxy::tcpEndpoint() const {
  const std::lock_guard guard(m_impl->m_socketLock);
  return m_impl->m_listener ? m_impl->m_listener->localEndpoint() : m_impl->m_tcpEndpoint;
}

os::Endpoint MediaProxy::udpEndpoint() const {
  const std::lock_guard guard(m_impl->m_socketLock);
  return m_impl->m_udp ? m_impl->m_udp->localEndpoint() : m_impl->m_udpEndpoint;
}

std::vector<ProxyArrival> MediaProxy::received() const {
  const std::lock_guard guard(m_impl->m_dispatch);
  return m_impl->m_received;
}

std::vector<uint32_t> MediaProxy::receivedUris(bool overUdp) const {
  const std::lock_guard guard(m_impl->m_dispatch);
  std::vector<uint32_t> uris;
  for (const ProxyArrival& arrival : m_impl->m_received) {
    if (arrival.overUdp == overUdp) uris.push_back(arrival.uri);
  }
  return uris;
}

void MediaProxy::forgetReceived() {
  const std::lock_guard guard(m_impl->m_dispatch);
  m_impl->m_received.clear();
  m_impl->m_received.shrink_to_fit();
}

uint32_t MediaProxy::acceptedCount() const {
  const std::lock_guard guard(m_impl->m_dispatch);
  return m_impl->m_accepted;
}

void MediaProxy::forEachClient(const std::function<void(ProxyClient&)>& call) {
  const std::lock_guard guard(m_impl->m_dispatch);
  for (const auto& client : m_impl->m_clients) call(*client);
}

void MediaProxy::setUdpLoss(double share, uint32_t seed) {
  const std::lock_guard guard(m_impl->m_lossLock);
  m_impl->m_lossDraws.seed(seed);
  m_impl->m_lost = std::bernoulli_distribution(std::clamp(share, 0.0, 1.0));
}

void MediaProxy::kill() { m_impl->kill(); }

}  // namespace rig
