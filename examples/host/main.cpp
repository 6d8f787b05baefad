// The least that a host does: it gets a channel from the module, lends it a task thread, a packet pool and a user,
// and gives it back. It exits non-zero when the channel does not answer as an initialised one does.

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "audiosdk/IAudioSessionHost.h"
#include "audiosdk/IVoxtra.h"
#include "audiosdk/IVoxtraMgr.h"
#include "audiosdk/Voxtra.h"
#include "platform/tamrin/ProtoPacketPool.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "platform/tamrin/ProtoUInfo.h"

namespace {

constexpr uint32_t kSid = 1;
constexpr uint32_t kUid = 1000;

/// Lends the channel its parts and only counts what the module asks and tells, which may come on any of its threads.
class Host final : public protocol::audiosdk::IAudioSessionHost {
 public:
  Host() {
    m_user.setUid(kUid);
    m_user.setSid(kSid);
  }

  void request(const protocol::session::SessRequest& /*request*/) override { ++m_requests; }
  void event(const protocol::session::ETSessEvent& /*event*/) override { ++m_events; }
  ProtoUInfo* currentUserInfo() override { return &m_user; }
  IProtoPacketPool* packetPool() override { return &m_pool; }
  IProtoTaskThread* taskThread() override { return &m_tasks; }
  protocol::IProxy* proxySetting() override { return nullptr; }

  /// After the last channel is released: the module's tasks that are still queued go before the module may.
  void clearTasks() { m_tasks.clear(); }
  uint32_t requests() const { return m_requests; }
  uint32_t events() const { return m_events; }

 private:
  ProtoTaskThread m_tasks;
  ProtoPacketPool m_pool;
  ProtoUInfo m_user;
  std::atomic<uint32_t> m_requests = 0, m_events = 0;
};

int fail(const char* what) {
  std::fprintf(stderr, "host: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  Host host;
  protocol::audiosdk::IVoxtraMgr* manager = getVoxtra(kSid);
  if (manager == nullptr) return fail("no manager");
  protocol::audiosdk::IVoxtra* channel = manager->getVoxtra(kSid);
  if (channel == nullptr || manager->getVoxtraCount() != 1) return fail("no channel, or not just one");

  channel->initVoxtra(&host);
  const int uris = channel->getUriCount();
  const int requestTypes = channel->getRequestTypeCount();
  releaseVoxtra(kSid);
  host.clearTasks();

  if (uris <= 0 || requestTypes <= 0) return fail("the channel takes no packets or no requests after initVoxtra");
  std::printf("channel %u: %d URIs, %d request types; %u requests and %u events to the host; released\n", kSid, uris,
              requestTypes, host.requests(), host.events());
  return 0;
}
