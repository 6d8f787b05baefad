#include "platform/tamrin/ProtoLink.h"

#include <charconv>
#include <cstring>
#include <utility>

#include "platform/os/Clock.h"
#include "platform/os/Network.h"
#include "platform/qvbase/Log.h"
#include "platform/tamrin/Framing.h"
#include "platform/tav/Errors.h"

namespace {

std::atomic<uint32_t> g_lastConnId = 0;

// Ids are never 0 nor the mark of a packet that came over no link, also after the counter wraps.
uint32_t nextConnId() {
  for (;;) {
    const uint32_t id = g_lastConnId.fetch_add(1, std::memory_order_relaxed) + 1;
    if (id != 0 && id != kNoConnId) return id;
  }
}

void logDropped(const char16_t* why) {
  DoLog(1, "Morvane", __FILE__, static_cast<uint16_t>(__LINE__), "ProtoLink::send", why);
}

/// A whole signalling packet, or nothing when the record does not fit one.
std::string framedSignal(uint32_t uri, const tav::Marshallable& record) {
  std::string body;
  try {
    body = record.pack_to_string();
  } catch (const tav::PackError&) {
    logDropped(u"[link] a record that cannot be packed is dropped");
    return {};
  }
  if (body.size() > framing::kMaxSignalLength - framing::kSignalHeaderSize) {
    logDropped(u"[link] a record too long for a packet is dropped");
    return {};
  }
  const auto length = static_cast<uint32_t>(framing::kSignalHeaderSize + body.size());
  std::string packet(framing::kSignalHeaderSize, '\0');
  std::memcpy(packet.data(), &length, sizeof length);
  std::memcpy(packet.data() + 4, &uri, sizeof uri);
  std::memcpy(packet.data() + 8, &kResSuccess, sizeof kResSuccess);
  return packet + body;
}

/// An IPv4 address in dotted decimal, in network byte order.
bool parseDotted(std::string_view text, uint32_t& ip) {
  uint32_t result = 0;
  for (int part = 0; part < 4; ++part) {
    if (part > 0) {
      if (text.empty() || text.front() != '.') return false;
      text.remove_prefix(1);
    }
    unsigned value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data() || value > 255) return false;
    result |= value << (8 * part);
    text.remove_prefix(static_cast<size_t>(end - text.data()));
  }
  if (!text.empty()) return false;
  ip = result;
  return true;
}

}  // namespace

/// One connection of the link and its socket. The link owns the current one; a callback holds on to its own, so
/// that closing the link from inside the callback leaves it alive until the callback returns.
class ProtoLink::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(ProtoLink& link, os::Endpoint peer) : m_link(link), m_peer(peer) {}
  virtual ~Connection() = default;

  // Under the link's lock.
  virtual bool open() = 0;
  virtual void send(std::string_view bytes) = 0;
  virtual os::Endpoint localEndpoint() const = 0;
  /// Takes the socket away, to be destroyed outside the lock.
  virtual std::shared_ptr<void> release() = 0;

 protected:
  ProtoLink& m_link;
  const os::Endpoint m_peer;
};

class ProtoLink::StreamConnection final : public Connection, public os::IStreamHandler {
 public:
  using Connection::Connection;

  bool open() override {
    m_stream = os::network().connect(m_peer, *this);
    return m_stream != nullptr;
  }
  void send(std::string_view bytes) override {
    if (m_stream) m_stream->send(bytes);
  }
  os::Endpoint localEndpoint() const override { return m_stream ? m_stream->localEndpoint() : os::Endpoint{}; }
  std::shared_ptr<void> release() override { return std::move(m_stream); }

  void onConnected() override {
    const auto self = shared_from_this();
    m_link.connected(*this);
  }

  void onBytes(std::string_view bytes) override {
    const auto self = shared_from_this();
    m_link.received(bytes.size());
    // Packets are read where they lie; only a piece of one waits in the buffer for the rest.
    std::string_view input = bytes;
    if (!m_partial.empty()) {
      m_partial.append(bytes);
      input = m_partial;
    }
    size_t used = 0;
    for (;;) {
      const framing::HeadInfo head = framing::readHead(input.substr(used));
      if (head.head == framing::Head::kNeedMore) break;
      if (head.head == framing::Head::kBad) {
        m_partial.clear();
        m_link.ended(*this, kLinkErrorBadLength);
        return;
      }
      if (input.size() - used < head.length) break;
      if (!m_link.deliver(*this, input.substr(used, head.length))) return;
      used += head.length;
    }
    if (input.data() == m_partial.data()) {
      m_partial.erase(0, used);
    } else {
      m_partial.assign(input.substr(used));
    }
  }

  void onEnded(int error) override {
    const auto self = shared_from_this();
    m_link.ended(*this, error);
  }

 private:
  std::unique_ptr<os::IStream> m_stream;
  std::string m_partial;  // Network thread only.
};

class ProtoLink::DatagramConnection final : public Connection {
 public:
  using Connection::Connection;

  bool open() override {
    // The callback cannot outlive the socket, which the connection destroys before it goes.
    m_socket = os::network().openDatagram({}, [this](os::Endpoint from, std::string_view bytes) {
      // Anyone may send to an open port; only the peer speaks for this link.
      if (from != m_peer) return;
      const auto self = shared_from_this();
      m_link.received(bytes.size());
      m_link.deliver(*this, bytes);
    });
    return m_socket != nullptr;
  }
  void send(std::string_view bytes) override {
    if (m_socket) m_socket->sendTo(m_peer, bytes);
  }
  os::Endpoint localEndpoint() const override { return m_socket ? m_socket->localEndpoint() : os::Endpoint{}; }
  std::shared_ptr<void> release() override { return std::move(m_socket); }

 private:
  std::unique_ptr<os::IDatagramSocket> m_socket;
};

ProtoLink::ProtoLink(LinkType type, uint32_t option, IProtoLinkHandler& handler)
    : m_type(type), m_handler(handler), m_option(option) {}

// Closes this class's own link; a derived class has closed what it adds by now.
ProtoLink::~ProtoLink() { ProtoLink::close(); }

bool ProtoLink::connect(const std::string& host, const std::vector<uint16_t>& ports) {
  uint32_t ip = 0;
  if (!parseDotted(host, ip)) return false;
  return connect(ip, ports);
}

bool ProtoLink::connect(uint32_t ip, const std::vector<uint16_t>& ports) {
  const std::shared_ptr<Connection> old = detach();
  if (old) {
    std::shared_ptr<void> socket;
    {
      const std::lock_guard lock(m_lock);
      socket = old->release();
    }
  }

  const std::lock_guard lock(m_lock);
  m_lastConnectIp = ip;
  m_lastConnectPorts = ports;
  m_connId = nextConnId();
  m_peerIp = ip;
  m_lastError = 0;
  m_status = LinkStatus::kClosed;
  if (ports.empty()) {
    m_peerPort = 0;
    return false;
  }
  m_peerPort = ports.back();
  const os::Endpoint peer{ip, ports.back()};
  std::shared_ptr<Connection> connection;
  if (m_type == LinkType::kTcp) {
    connection = std::make_shared<StreamConnection>(*this, peer);
  } else {
    connection = std::make_shared<DatagramConnection>(*this, peer);
  }
  // Callbacks wait for the lock, so the connection is the link's before the first of them can look.
  if (!connection->open()) return false;
  m_connection = std::move(connection);
  m_status = m_type == LinkType::kTcp ? LinkStatus::kConnecting : LinkStatus::kConnected;
  return true;
}

bool ProtoLink::reconnect() {
  uint32_t ip = 0;
  std::vector<uint16_t> ports;
  {
    const std::lock_guard lock(m_lock);
    ip = m_lastConnectIp;
    ports = m_lastConnectPorts;
  }
  return connect(ip, ports);
}

void ProtoLink::close() {
  const std::shared_ptr<Connection> old = detach();
  if (!old) return;
  std::shared_ptr<void> socket;
  {
    const std::lock_guard lock(m_lock);
    socket = old->release();
  }
  // The socket goes here, outside the lock, and with it the connection's last callback.
}

std::shared_ptr<ProtoLink::Connection> ProtoLink::detach() {
  std::unique_lock lock(m_lock);
  std::shared_ptr<Connection> old = std::move(m_connection);
  m_status = LinkStatus::kClosed;
  const auto self = std::this_thread::get_id();
  m_callbackDone.wait(lock, [&] { return m_callbackThread == std::thread::id() || m_callbackThread == self; });
  return old;
}

void ProtoLink::send(uint32_t uri, const tav::Marshallable& record) {
  if (getStatus() == LinkStatus::kClosed) return;  // Spares the packing.
  const std::string packet = framedSignal(uri, record);
  if (!packet.empty()) sendBytes(packet);
}

void ProtoLink::send(std::string_view bytes) { sendBytes(bytes); }

void ProtoLink::send(const IProtoPacket& packet) { sendBytes(packet.getBytes()); }

void ProtoLink::sendBytes(std::string_view bytes) {
  const std::lock_guard lock(m_lock);
  if (m_connection && m_status.load() != LinkStatus::kClosed) m_connection->send(bytes);
}

void ProtoLink::setStatus(LinkStatus /*status*/) {}

void ProtoLink::startKeepAlive(uint32_t /*periodMs*/) {}

void ProtoLink::setCompress(bool /*compress*/) {}

void ProtoLink::setTcpNodelay(bool /*noDelay*/) {}

uint32_t ProtoLink::getLocalIp() const {
  const std::lock_guard lock(m_lock);
  return m_connection ? m_connection->localEndpoint().ip : 0;
}

uint16_t ProtoLink::getLocalPort() const {
  const std::lock_guard lock(m_lock);
  return m_connection ? m_connection->localEndpoint().port : 0;
}

void ProtoLink::addRtt(uint32_t ms) {
  // A smoothed mean that follows a change within a few samples and does not jump with every one.
  const uint32_t avg = m_avgRtt.load();
  m_avgRtt = avg == 0 ? ms : static_cast<uint32_t>((uint64_t{avg} * 7 + ms) / 8);
  m_lastRtt = ms;
}

void ProtoLink::received(size_t size) {
  m_lastRecvMs = os::nowMs();
  m_recvBytes += size;
}

template <class Prepare, class Raise>
bool ProtoLink::raise(Connection& connection, Prepare prepare, Raise call) {
  {
    const std::lock_guard lock(m_lock);
    if (m_connection.get() != &connection) return false;
    prepare();
    m_callbackThread = std::this_thread::get_id();
  }
  struct Done {
    ProtoLink& link;
    // Notifies under the lock: once a closer sees the callback done, it may destroy the link, and this with it.
    ~Done() {
      const std::lock_guard lock(link.m_lock);
      link.m_callbackThread = std::thread::id();
      link.m_callbackDone.notify_all();
    }
  } const done{*this};
  call();
  return true;
}

void ProtoLink::connected(Connection& connection) {
  raise(
      connection, [&] { m_status = LinkStatus::kConnected; }, [&] { m_handler.onConnected(); });
}

bool ProtoLink::deliver(Connection& connection, std::string_view packet) {
  return raise(
      connection, [] {}, [&] { m_handler.onData(packet); });
}

void ProtoLink::ended(Connection& connection, int error) {
  std::shared_ptr<void> socket;
  raise(
      connection,
      [&] {
        m_status = LinkStatus::kClosed;
        m_lastError = error;
        socket = connection.release();
      },
      [&] {
        if (error == 0) {
          m_handler.onClosed();
        } else {
          m_handler.onError();
        }
        // From inside its own callback, which its contract allows, and before the callback counts as done: a close
        // that waits for the callback then waits for the socket too, and the last channel's release finds no socket
        // still on its way out.
        socket.reset();
      });
}
