#pragma once

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/os/Relaxed.h"
#include "platform/tamrin/IProtoLink.h"
#include "platform/tamrin/IProtoLinkHandler.h"

/// A link over the process's network (`os::network`). On TCP the stream is cut into packets by their framing; on
/// UDP each datagram is one packet, and only the peer's datagrams count.
///
/// The handler hears from one connection at a time: `connect` and `close` end the current one first, and once they
/// return none of its callbacks runs any more. So an owner that closes its link from a thread that callbacks wait
/// for (a lock they take, say) must let go of that first. The link must not be destroyed from inside a callback.
class ProtoLink : public IProtoLink {
 public:
  /// The handler outlives the link. `option` is kept and means nothing to the link.
  ProtoLink(LinkType type, uint32_t option, IProtoLinkHandler& handler);
  ProtoLink(const ProtoLink&) = delete;
  ProtoLink& operator=(const ProtoLink&) = delete;
  /// Closes.
  ~ProtoLink() override;

  bool connect(const std::string& host, const std::vector<uint16_t>& ports) override;
  bool connect(uint32_t ip, const std::vector<uint16_t>& ports) override;
  bool reconnect() override;

  void send(uint32_t uri, const tav::Marshallable& record) override;
  void send(std::string_view bytes) override;
  void send(const IProtoPacket& packet) override;

  void close() override;

  void setStatus(LinkStatus status) override;
  LinkStatus getStatus() const override { return m_status; }
  void startKeepAlive(uint32_t periodMs) override;
  int getLastError() const override { return m_lastError; }

  uint32_t getPeerIp() const override { return m_peerIp; }
  uint32_t getLocalIp() const override;
  uint16_t getPeerPort() const override { return m_peerPort; }
  uint16_t getLocalPort() const override;
  uint32_t getConnId() const override { return m_connId; }

  void addRtt(uint32_t ms) override;
  uint32_t getAvgRtt() const override { return m_avgRtt; }
  uint32_t getLastRtt() const override { return m_lastRtt; }

  bool isConnected() const override { return m_status.load() == LinkStatus::kConnected; }
  bool isConnecting() const override { return m_status.load() == LinkStatus::kConnecting; }
  bool isReady() const override { return isConnected(); }
  bool isTcpLink() const override { return m_type == LinkType::kTcp; }
  bool isSameLink(uint32_t connId) const override { return connId == m_connId.load(); }
  uint32_t getLastRecvTime() const override { return m_lastRecvMs; }
  uint64_t getRecvBytes() const override { return m_recvBytes; }
  IProtoLinkHandler* getLinkHandler() const override { return &m_handler; }

  void setProxy(protocol::IProxy* proxy) override { m_proxy = proxy; }
  protocol::IProxy* getProxy() const { return m_proxy; }
  void setCompress(bool compress) override;
  void setTcpNodelay(bool noDelay) override;
  void setLinkOpt(uint32_t option) override { m_option = option; }
  uint32_t getLinkOpt() const { return m_option; }

 private:
  class Connection;
  class StreamConnection;
  class DatagramConnection;

  std::shared_ptr<Connection> detach();
  void sendBytes(std::string_view bytes);

  // For a connection's callbacks, on the network's thread.
  void received(size_t size);
  void connected(Connection& connection);
  void ended(Connection& connection, int error);
  /// False when the connection is no longer the link's, and nothing was raised.
  bool deliver(Connection& connection, std::string_view packet);
  template <class Prepare, class Raise>
  bool raise(Connection& connection, Prepare prepare, Raise call);

  const LinkType m_type;
  IProtoLinkHandler& m_handler;
  os::Relaxed<uint32_t> m_option;
  std::atomic<protocol::IProxy*> m_proxy = nullptr;

  // Guards the connection, what `reconnect` repeats, and the callback in progress, and orders the changes of the
  // figures below. The network is called under it, which its contract allows; a socket is never destroyed under it.
  mutable std::mutex m_lock;
  std::condition_variable m_callbackDone;
  std::shared_ptr<Connection> m_connection;
  std::thread::id m_callbackThread;  // The one running a callback of the current connection, if any.
  uint32_t m_lastConnectIp = 0;
  std::vector<uint16_t> m_lastConnectPorts;

  os::Relaxed<LinkStatus> m_status = LinkStatus::kClosed;
  os::Relaxed<uint32_t> m_connId = 0;
  os::Relaxed<uint32_t> m_peerIp = 0;
  os::Relaxed<uint16_t> m_peerPort = 0;
  os::Relaxed<int> m_lastError = 0;
  os::Relaxed<uint32_t> m_lastRecvMs = 0;
  os::Relaxed<uint64_t> m_recvBytes = 0;
  os::Relaxed<uint32_t> m_lastRtt = 0;
  os::Relaxed<uint32_t> m_avgRtt = 0;
};
