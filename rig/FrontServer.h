#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "protocol/ProxyList.h"

class IProtoTaskThread;
class IProtoPacketPool;

namespace protocol::audiosdk {
class IVoxtra;
}
namespace protocol::session {
struct SessRequest;
}

namespace rig {

class Host;

/// The session server as far as proxies go: it hands a channel that joined the list of media proxies it was given,
/// and answers each later request for proxies that the channel makes through its host with that list again. A big
/// channel's request for every proxy is answered with the full list, groups and ranks included. Lists reach the
/// channel through its packet entry on the host's task thread, as over the host's connection.
///
/// Threads: `serve` and `forget` on the test's thread; the answers on each host's task thread. It must outlive the
/// task threads of the hosts it serves, whose queued answers then do nothing.
class FrontServer {
 public:
  FrontServer();
  ~FrontServer();
  FrontServer(const FrontServer&) = delete;
  FrontServer& operator=(const FrontServer&) = delete;

  /// The proxies that every answer names, from now on.
  void setProxies(std::vector<protocol::session::IpInfo> proxies);
  /// The full list that every request for all proxies is answered with, from now on.
  void setAllProxies(std::vector<protocol::session::MediaProxyInfo> proxies);
  /// Carries `host`'s proxy requests for `channel`, answering through the channel's packet entry.
  void serve(Host& host, IProtoTaskThread& taskThread, IProtoPacketPool& pool, protocol::audiosdk::IVoxtra& channel);
  /// Sends `channel` the list unasked, as to a user who has just joined.
  void offer(protocol::audiosdk::IVoxtra& channel);
  /// Stops answering `channel`, also the answers already on their way; before the channel goes.
  void forget(protocol::audiosdk::IVoxtra& channel);
  /// How many lists were asked for.
  uint32_t requestCount() const;
  /// How many full lists were asked for.
  uint32_t fullRequestCount() const;

 private:
  struct Served {
    IProtoTaskThread* taskThread = nullptr;
    IProtoPacketPool* pool = nullptr;
  };
  class Answer;

  void onRequest(protocol::audiosdk::IVoxtra& channel, const protocol::session::SessRequest& request);
  void answer(protocol::audiosdk::IVoxtra& channel, bool full);

  // Guards everything below; never held while a channel is called.
  mutable std::mutex m_mutex;
  std::vector<protocol::session::IpInfo> m_proxies;
  std::vector<protocol::session::MediaProxyInfo> m_allProxies;
  std::map<protocol::audiosdk::IVoxtra*, Served> m_served;
  uint32_t m_requests = 0, m_fullRequests = 0;
};

}  // namespace rig
