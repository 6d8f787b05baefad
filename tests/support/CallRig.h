#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audiosdk/IVoxtra.h"
#include "audiosdk/IVoxtraMgr.h"
#include "audiosdk/SessRequest.h"
#include "audiosdk/SessionEvent.h"
#include "audiosdk/Voxtra.h"
#include "platform/os/Network.h"
#include "platform/qvbase/Log.h"
#include "platform/qvutility/AppDataPath.h"
#include "platform/tamrin/Framing.h"
#include "platform/tamrin/IProtoPacket.h"
#include "platform/tamrin/IProtoTask.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoPacketPool.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "protocol/Link.h"
#include "protocol/ProxyList.h"
#include "protocol/Resend.h"
#include "protocol/Session.h"
#include "protocol/Text.h"
#include "rig/Call.h"
#include "rig/Engine.h"
#include "rig/Host.h"
#include "rig/ManualClock.h"
#include "rig/MediaProxy.h"
#include "rig/MemoryNetwork.h"
#include "rig/ProxyHub.h"
#include "rig/ProxyLinkService.h"
#include "rig/ProxyVoiceService.h"
#include "tests/support/TestFolder.h"

namespace calltest {

namespace ps = protocol::session;

using rig::ChannelSettings;
using rig::Strategy;

/// With VOXTRA_CALL_LOG set, the module's log goes to stderr, stamped with the rig's clock.
class StderrLog final : public ILogSink {
 public:
  explicit StderrLog(rig::ManualClock& clock) : m_clock(clock) {
    if (std::getenv("VOXTRA_CALL_LOG") != nullptr) SetLogSink(this);
  }
  ~StderrLog() { SetLogSink(nullptr); }
  StderrLog(const StderrLog&) = delete;
  StderrLog& operator=(const StderrLog&) = delete;

  bool isEnabled(uint16_t /*level*/) override { return true; }
  void write(const LogLine& line) override {
    std::string text;
    for (char16_t unit : line.text) text.push_back(unit < 0x80 ? static_cast<char>(unit) : '?');
    std::fprintf(stderr, "%8llu %s %s\n", static_cast<unsigned long long>(m_clock.elapsedMs()), line.function,
                 text.c_str());
  }

 private:
  rig::ManualClock& m_clock;
};

/// The text side of a proxy: channel text from a logged-in client reaches the other listeners of its sub-channel as
/// it came, and every other packet is left to the next service.
class TextRelay final : public rig::IProxyService {
 public:
  explicit TextRelay(rig::ProxyHub& hub) : m_hub(hub) {}

  bool onPacket(rig::ProxyClient& from, const IProtoPacket& packet, bool /*overUdp*/) override {
    const uint32_t uri = packet.getUri();
    if (uri != ps::PChatText::kUri && uri != ps::PChatText2::kUri) return false;
    if (from.tcpLoggedIn) m_hub.relay(from, packet.getBytes());
    return true;
  }
  void onClientGone(rig::ProxyClient& /*client*/) override {}

 private:
  rig::ProxyHub& m_hub;
};

/// The secrets that every client's user holds, which no log line may show.
inline constexpr const char* kStoredPassword = "stored-password-6a1f";
inline constexpr const char* kStoredCookie = "stored-cookie-93c2";
inline constexpr const char* kStoredTicket = "stored-ticket-27de";
inline constexpr const char* kJoinedCookie = "joined-cookie-5b08";
inline constexpr const char* kJoinedPassword = "joined-password-e714";

/// One user's client in the process, with the rig's engine that speaks and plays numbered frames.
struct Client : rig::CallClient {
  Client(uint32_t sid, uint32_t uid, uint32_t pid)
      : CallClient({.sid = sid,
                    .uid = uid,
                    .pid = pid,
                    .password = kStoredPassword,
                    .cookie = kStoredCookie,
                    .ticket = kStoredTicket}),
        engine(std::make_unique<rig::Engine>(*channel, uid)) {
    attach(engine.get());
  }
  // The channel goes before the engine that it calls.
  ~Client() { release(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void join() { CallClient::join(kJoinedCookie, kJoinedPassword); }

  std::unique_ptr<rig::Engine> engine;
};

/// A server packet that reaches a channel through its packet entry on the host's task thread, as over the host's
/// connection.
class PacketDelivery final : public IProtoTask {
 public:
  PacketDelivery(Client& client, std::string packet) : m_client(client), m_packet(std::move(packet)) {}
  void run() override {
    const PacketPtr packet = makePacket(m_client.pool, m_packet, 0);
    m_client.channel->onRecvPacket(packet.get());
  }
  void setFlag(bool flag) override { m_flag = flag; }
  bool getFlag() const override { return m_flag; }

 private:
  Client& m_client;
  std::string m_packet;
  bool m_flag = false;
};

/// How one client stands with one proxy, as the proxy sees it.
struct ProxyView {
  bool present = false, tcpLoggedIn = false, master = false;
};

/// While it lives, what the channels remember between sessions stays in a folder of the running test's own, which
/// goes with it. Make it before the channels and let it go after them.
class ChannelFolder {
 public:
  ChannelFolder() { QvUtility::AppDataPath::SetChannelPath(m_folder.path()); }
  ~ChannelFolder() { QvUtility::AppDataPath::SetChannelPath({}); }
  ChannelFolder(const ChannelFolder&) = delete;
  ChannelFolder& operator=(const ChannelFolder&) = delete;

  const std::filesystem::path& path() const { return m_folder.path(); }

 private:
  test::TestFolder m_folder{"voxtra-call"};
};

/// Every one of the `said` frames played once, intact and in order.
inline void expectEveryFrame(const rig::SpeakerPlayout& playout, uint32_t said) {
  EXPECT_EQ(playout.played, said);
  EXPECT_EQ(playout.corrupt, 0U);
  EXPECT_EQ(playout.outOfOrder, 0U);
  EXPECT_EQ(playout.lastFrame, said);
}

/// A codec whose frames carry a two-byte length, four to a packet, 40 bytes each.
inline constexpr uint32_t kCodec = 2, kFrameSize = 40;

/// A call in one process on the manual clock and the in-memory network: a speaker and a listener in two channels of
/// one sub-channel, two proxies at made-up addresses on one hub, and a front server that names them.
class CallRig : public ::testing::Test, protected rig::Call {
 protected:
  static constexpr uint32_t kSpeakerSid = 610001, kListenerSid = 610002;
  static constexpr uint32_t kSpeakerUid = 91001, kListenerUid = 91002;

  ~CallRig() override {
    for (Client* client : {speaker.get(), listener.get()}) {
      if (client != nullptr) dismiss(*client);
    }
    speaker.reset();
    listener.reset();
  }

  /// Starts the proxies with `settings`, then both clients, and lets `joinMs` pass for them to join and log in.
  void start(const ChannelSettings& settings = {}, uint32_t joinMs = kJoinMs) {
    startProxies(settings);
    startClients(joinMs);
  }

  /// Starts a proxy at each of `proxyIps`, with the text relay after its own services, and has the front server
  /// name those of `listed` (all when empty).
  void startProxies(const ChannelSettings& settings = {}, const std::vector<uint32_t>& listed = {}) {
    rig::Call::startProxies(settings, proxyIps, listed);
    for (const auto& proxy : proxies) proxy->addService(std::make_unique<TextRelay>(hub));
  }

  /// Both clients join, get the list and have `joinMs` to log in.
  void startClients(uint32_t joinMs = kJoinMs) {
    speaker = std::make_unique<Client>(kSpeakerSid, kSpeakerUid, kPid);
    listener = std::make_unique<Client>(kListenerSid, kListenerUid, kPid);
    for (Client* client : {speaker.get(), listener.get()}) admit(*client, kJoinedCookie, kJoinedPassword);
    clock.advance(joinMs);
  }

  /// Releases `client`'s channel at once, before the rig would; its task thread stays to run what is queued.
  void release(Client& client) {
    dismiss(client);
    client.release();
  }

  /// The speaker says `frames` numbered frames, one per 20 ms, while the listener's engine plays one per 20 ms.
  void talk(uint32_t frames, uint32_t codec = kCodec, uint32_t frameSize = kFrameSize) {
    for (uint32_t i = 0; i < frames; ++i) {
      speaker->engine->speak(codec, frameSize);
      tick();
    }
  }
  /// 20 ms of silence from the speaker while the listener plays on.
  void listen(uint32_t ms) {
    for (uint32_t passed = 0; passed < ms; passed += kFrameMs) tick();
  }
  void tick() {
    clock.advance(kFrameMs);
    listener->engine->play();
  }

  rig::SpeakerPlayout heard() { return listener->engine->playout(kSpeakerUid); }

  rig::MediaProxy& proxyAt(uint32_t ip) {
    for (const auto& proxy : proxies) {
      if (proxy->tcpEndpoint().ip == ip) return *proxy;
    }
    throw std::logic_error("no proxy at that address");
  }
  /// How the user `uid` stands with the proxy at `ip`.
  ProxyView userAt(uint32_t ip, uint32_t uid) {
    ProxyView view;
    proxyAt(ip).forEachClient([&](rig::ProxyClient& client) {
      if (client.uid != uid) return;
      view.present = true;
      view.tcpLoggedIn = view.tcpLoggedIn || client.tcpLoggedIn;
      view.master = view.master || (client.tcpLoggedIn && client.master);
    });
    return view;
  }
  ProxyView speakerAt(uint32_t ip) { return userAt(ip, kSpeakerUid); }
  /// The user `uid` has its master on `master`, its slave on `slave`, and is gone from each of `others`, as the
  /// proxies see it.
  void expectLinks(uint32_t master, uint32_t slave, const std::vector<uint32_t>& others, uint32_t uid = kSpeakerUid) {
    const ProxyView onMaster = userAt(master, uid), onSlave = userAt(slave, uid);
    EXPECT_TRUE(onMaster.tcpLoggedIn && onMaster.master) << "master " << ProtoHelper::IPToString(master);
    EXPECT_TRUE(onSlave.tcpLoggedIn && !onSlave.master) << "slave " << ProtoHelper::IPToString(slave);
    for (uint32_t ip : others) EXPECT_FALSE(userAt(ip, uid).tcpLoggedIn) << ProtoHelper::IPToString(ip);
  }
  /// The URIs of what the speaker sent the proxy at `ip` over one transport, in arrival order.
  std::vector<uint32_t> fromSpeaker(uint32_t ip, bool overUdp) {
    std::vector<uint32_t> uris;
    for (const rig::ProxyArrival& arrival : proxyAt(ip).received()) {
      // A login or a check names its sender before the proxy knows it.
      uint32_t uid = arrival.uid;
      const bool names = arrival.uri == ps::PLoginMediaProxy2::kUri || arrival.uri == ps::PMediaProxyCheck::kUri;
      if (uid == 0 && names && arrival.body.size() >= sizeof uid) std::memcpy(&uid, arrival.body.data(), sizeof uid);
      if (arrival.overUdp == overUdp && uid == kSpeakerUid) uris.push_back(arrival.uri);
    }
    return uris;
  }
  /// Hands `client` a server packet, as its host's connection would.
  static void deliver(Client& client, uint32_t uri, const tav::Marshallable& record) {
    // NOLINTNEXTLINE(cppcoreguidelines-owning-memory): the thread takes it
    client.tasks.post(new PacketDelivery(client, ProtoHelper::ProtoToString(uri, record)));
  }
  /// The bodies of the reports of that URI that `client` sent through its host, in order. A report goes as a whole
  /// packet, whose URI the host read from its header.
  static std::vector<std::string> reports(Client& client, uint32_t uri) {
    std::vector<std::string> bodies;
    for (const rig::HostNote& note : client.host.requests()) {
      if (note.code == ps::SessRequestSendText::kCode && note.uri == uri) {
        bodies.push_back(note.bytes.substr(framing::kSignalHeaderSize));
      }
    }
    return bodies;
  }

  ChannelFolder folder;
  StderrLog log{clock};
  /// Where `start` puts proxies; a test may add or change them before.
  std::vector<uint32_t> proxyIps{kProxyIps[0], kProxyIps[1]};
  std::unique_ptr<Client> speaker, listener;
};

}  // namespace calltest
