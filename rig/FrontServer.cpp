#include "rig/FrontServer.h"

#include "audiosdk/IVoxtra.h"
#include "audiosdk/SessRequest.h"
#include "platform/tamrin/IProtoPacket.h"
#include "platform/tamrin/IProtoTask.h"
#include "rig/Host.h"

namespace ps = protocol::session;

namespace rig {

/// One list on its way to a channel; it looks the channel up when it runs, so that a forgotten one gets nothing.
class FrontServer::Answer final : public IProtoTask {
 public:
  Answer(FrontServer& server, protocol::audiosdk::IVoxtra& channel, bool full)
      : m_server(server), m_channel(channel), m_full(full) {}
  void run() override { m_server.answer(m_channel, m_full); }
  void setFlag(bool flag) override { m_flag = flag; }
  bool getFlag() const override { return m_flag; }

 private:
  FrontServer& m_server;
  protocol::audiosdk::IVoxtra& m_channel;
  bool m_full;
  bool m_flag = false;
};

FrontServer::FrontServer() = default;

FrontServer::~FrontServer() = default;

void FrontServer::setProxies(std::vector<ps::IpInfo> proxies) {
  const std::lock_guard guard(m_mutex);
  m_proxies = std::move(proxies);
}

void FrontServer::setAllProxies(std::vector<ps::MediaProxyInfo> proxies) {
  const std::lock_guard guard(m_mutex);
  m_allProxies = std::move(proxies);
}

void FrontServer::serve(Host& host, IProtoTaskThread& taskThread, IProtoPacketPool& pool,
                        protocol::audiosdk::IVoxtra& channel) {
  {
    const std::lock_guard guard(m_mutex);
    m_served[&channel] = Served{&taskThread, &pool};
  }
  host.setCarrier([this, &channel](const ps::SessRequest& request) { onRequest(channel, request); });
}

void FrontServer::forget(protocol::audiosdk::IVoxtra& channel) {
  const std::lock_guard guard(m_mutex);
  m_served.erase(&channel);
}

uint32_t FrontServer::requestCount() const {
  const std::lock_guard guard(m_mutex);
  return m_requests;
}

uint32_t FrontServer::fullRequestCount() const {
  const std::lock_guard guard(m_mutex);
  return m_fullRequests;
}

void FrontServer::offer(protocol::audiosdk::IVoxtra& channel) {
  IProtoTaskThread* taskThread = nullptr;
  {
    const std::lock_guard guard(m_mutex);
    const auto found = m_served.find(&channel);
    if (found == m_served.end()) return;
    taskThread = found->second.taskThread;
  }
  taskThread->post(new Answer(*this, channel, false));  // NOLINT(cppcoreguidelines-owning-memory): the thread takes it
}

void FrontServer::onRequest(protocol::audiosdk::IVoxtra& channel, const ps::SessRequest& request) {
  const auto* send = dynamic_cast<const ps::SessRequestSend*>(&request);
  if (send == nullptr) return;
  const bool full = send->uri == ps::PGetAllMediaProxyInfo::kUri;
  if (!full && send->uri != ps::PGetMediaProxyInfo::kUri) return;
  IProtoTaskThread* taskThread = nullptr;
  {
    const std::lock_guard guard(m_mutex);
    const auto found = m_served.find(&channel);
    if (found == m_served.end()) return;
    ++(full ? m_fullRequests : m_requests);
    taskThread = found->second.taskThread;
  }
  // The module may ask from inside its own work; the answer comes later, as over a connection.
  taskThread->post(new Answer(*this, channel, full));  // NOLINT(cppcoreguidelines-owning-memory): the thread takes it
}

void FrontServer::answer(protocol::audiosdk::IVoxtra& channel, bool full) {
  ps::POnGetMediaProxyInfo list;
  ps::PGetAllMediaProxyInfoRes all;
  IProtoPacketPool* pool = nullptr;
  {
    const std::lock_guard guard(m_mutex);
    const auto found = m_served.find(&channel);
    if (found == m_served.end()) return;
    pool = found->second.pool;
    list.list = m_proxies;
    all.list = m_allProxies;
  }
  const PacketPtr packet = full ? makePacket(*pool, ps::PGetAllMediaProxyInfoRes::kUri, all)
                                : makePacket(*pool, ps::POnGetMediaProxyInfo::kUri, list);
  channel.onRecvPacket(packet.get());
}

}  // namespace rig
