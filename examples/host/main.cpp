// A host in the fewest lines, built from the installed package alone: it lends a channel its parts and an engine,
// makes every call of a channel's life in the order the module expects, and gives the channel back. It has no
// session server, so no proxy list comes and no link opens; a real host routes its connection's packets where the
// comment in `main` says. It exits non-zero when the channel does not answer as an initialised one does.

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "audiosdk/IAudioEngine.h"
#include "audiosdk/IAudioSessionHost.h"
#include "audiosdk/IVoxtra.h"
#include "audiosdk/IVoxtraMgr.h"
#include "audiosdk/PropertyBlocks.h"
#include "audiosdk/SessionEvent.h"
#include "audiosdk/Voxtra.h"
#include "platform/tamrin/ProtoPacketPool.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "platform/tamrin/ProtoUInfo.h"

namespace {

constexpr uint32_t kSid = 1;
constexpr uint32_t kPid = 1;
constexpr uint32_t kUid = 1000;
/// A codec whose frames carry a two-byte length; the bytes themselves mean nothing here.
constexpr uint32_t kCodec = 2;
constexpr uint32_t kFrames = 8;
constexpr size_t kFrameSize = 40;

/// Lends the channel its parts and only counts what the module asks and tells, which may come on any of its threads.
class Host final : public protocol::audiosdk::IAudioSessionHost {
 public:
  Host() {
    m_user.setUid(kUid);
    m_user.setSid(kSid);
    m_user.setPid(kPid);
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

/// An engine that plays nothing: it keeps the notifiers the channel hands it and counts what arrives. A real one
/// decodes the frames and plays each speaker through a buffer from `createJitterBuffer`.
class Engine final : public protocol::audiosdk::IAudioEngine {
 public:
  int addVoiceFrame(uint32_t /*uid*/, uint32_t /*pid*/, uint32_t /*frameSeq*/, std::string_view /*frame*/,
                    uint32_t /*time*/, uint8_t /*firstByte*/, uint32_t /*codecType*/, uint8_t /*flagged*/) override {
    ++m_received;
    return 0;
  }
  int addVoicePacket(uint32_t /*uid*/, uint32_t /*pid*/, uint32_t /*seq*/, std::string_view /*payload*/,
                     uint32_t /*codecType*/, uint32_t /*time*/) override {
    ++m_received;
    return 0;
  }
  void onUserStopped(uint32_t /*uid*/) override {}
  void setPacketNotifyer(protocol::session::IPacketNotifyer* notifyer) override { m_packetNotifyer = notifyer; }
  void setVoicePullNotifyer(protocol::session::IVoicePullNotifyer* notifyer) override { m_pullNotifyer = notifyer; }
  int checkPacket(uint32_t /*uid*/, uint32_t /*seq*/) override { return 0; }
  uint32_t getCurJitterTime(uint32_t /*uid*/) override { return 0; }
  void setJitterLength(int32_t /*lengthMs*/) override {}
  void getOwnUserInfo(protocol::session::UserInfoBlock& /*info*/) override {}
  void getUserInfo(uint32_t /*uid*/, protocol::session::UserInfoBlock& /*info*/) override {}
  int checkFrame(uint32_t /*uid*/, uint32_t /*frameSeq*/) override { return 0; }
  void setLowBitRateLevel(uint32_t /*level*/) override {}

  bool hasNotifyers() const { return m_packetNotifyer != nullptr && m_pullNotifyer != nullptr; }
  uint32_t received() const { return m_received; }

 private:
  std::atomic<protocol::session::IPacketNotifyer*> m_packetNotifyer = nullptr;
  std::atomic<protocol::session::IVoicePullNotifyer*> m_pullNotifyer = nullptr;
  std::atomic<uint32_t> m_received = 0;
};

int fail(const char* what) {
  std::fprintf(stderr, "host: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  // The host and the engine outlive the channel.
  Host host;
  Engine engine;

  // 1. The manager, then the channel; one thread at a time for both.
  protocol::audiosdk::IVoxtraMgr* manager = getVoxtra(kSid);
  if (manager == nullptr) return fail("no manager");
  protocol::audiosdk::IVoxtra* channel = manager->getVoxtra(kSid);
  if (channel == nullptr || manager->getVoxtraCount() != 1) return fail("no channel, or not just one");

  // 2. The engine, then the host's parts, once.
  channel->setAudioEngine(&engine);
  channel->initVoxtra(&host);
  if (!engine.hasNotifyers()) return fail("the engine was not handed the channel's notifiers");

  // 3. The packets of these URIs that come on the host's own connection go to `onRecvPacket`; so would the server's
  // list of media proxies after the join below. Session events and the host's requests go in likewise.
  std::vector<uint32_t> uris(static_cast<size_t>(std::max(channel->getUriCount(), 0)));
  channel->getUris(uris);
  const int requestTypes = channel->getRequestTypeCount();
  protocol::session::SessionEventJoined joined;
  joined.sid = kSid;
  joined.pid = kPid;
  joined.uid = kUid;
  joined.cookie = "cookie";
  channel->onSessionEvent(&joined);

  // 4. The engine's thread feeds the own voice frame by frame and ends the talk spurt; the figures can be read at
  // any time.
  const std::string frame(kFrameSize, '\0');
  for (uint32_t index = 1; index <= kFrames; ++index) channel->sendVoice(index, frame, kCodec, 0, 0, 0);
  channel->stopVoice(true);
  void* block = nullptr;
  channel->getProperty(protocol::session::VoiceProperty::kId, &block);
  const auto* voice = static_cast<const protocol::session::VoiceProperty*>(block);
  const bool answered = voice != nullptr && voice->udpLoggedIn == 0;

  // 5. The engine is taken away first, then the channel given back; the host's queued tasks go before the module.
  channel->setAudioEngine(nullptr);
  releaseVoxtra(kSid);
  host.clearTasks();

  if (uris.empty() || requestTypes <= 0) return fail("the channel takes no packets or no requests after initVoxtra");
  if (!answered) return fail("the channel's voice figures are missing or show a link that cannot be there");
  std::printf("channel %u: %zu URIs to route, %d request types; %u requests and %u events to the host; released\n",
              kSid, uris.size(), requestTypes, host.requests(), host.events());
  return 0;
}
