#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

#include "audiosdk/IVoxtra.h"
#include "audiosdk/IVoxtraMgr.h"
#include "audiosdk/SessionEvent.h"
#include "audiosdk/Voxtra.h"
#include "platform/os/Network.h"
#include "platform/qvbase/Log.h"
#include "platform/qvutility/AppDataPath.h"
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
#include "rig/Engine.h"
#include "rig/FrontServer.h"
#include "rig/Host.h"
#include "rig/ManualClock.h"
#include "rig/MediaProxy.h"
#include "rig/MemoryNetwork.h"
#include "rig/ProxyHub.h"
#include "rig/ProxyLinkService.h"
#include "rig/ProxyVoiceService.h"

namespace calltest {

namespace ps = protocol::session;

/// How frames go into packets, as the server's voice-assembling settings say.
enum class Strategy : uint32_t { kTraditional = 0, kContinuous = 1, kInterleave = 2 };

/// What the proxies tell every channel once it has logged in.
struct ChannelSettings {
  Strategy strategy = Strategy::kContinuous;
  uint8_t framesPerPacket = 4;
  /// Rows and columns of the up-link parity, and of the hub's down-link parity; 0 is off.
  uint16_t parityRows = 0, parityCols = 0;
  bool multiResend = false;
  /// What the server asks the channels to report, and whether it wants their traces; 0 sends no setting.
  uint32_t statUploadLevel = 0, userTrace = 0;
};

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

/// One user's client in the process: its host with a task thread and packet pool, its channel and its engine.
struct Client {
  Client(uint32_t sid, uint32_t uid, uint32_t pid)
      : channel(getVoxtra(sid)->getVoxtra(sid)), engine(std::make_unique<rig::Engine>(*channel, uid)) {
    host.user().setUid(uid);
    host.user().setSid(sid);
    host.user().setPid(pid);
    host.user().setPassword(kStoredPassword);
    host.user().setCookie(kStoredCookie);
    host.user().setTicket(kStoredTicket);
    host.fillDatabases();
    channel->setAudioEngine(engine.get());
    channel->initVoxtra(&host);
  }
  ~Client() {
    release();
    // What is still queued goes while the pool that it may hold packets of is there.
    tasks.clear();
    host.closeDatabases();
  }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  void join() {
    ps::SessionEventJoined joined;
    joined.sid = host.user().getSid();
    joined.uid = host.user().getUid();
    joined.pid = host.user().getPid();
    joined.cookie = kJoinedCookie;
    joined.password = kJoinedPassword;
    channel->onSessionEvent(&joined);
  }
  uint32_t uid() { return host.user().getUid(); }
  /// Releases the channel now; the host, its task thread and the engine stay, and the engine is not called again.
  void release() {
    if (channel == nullptr) return;
    channel->setAudioEngine(nullptr);
    releaseVoxtra(host.user().getSid());
    channel = nullptr;
  }

  ProtoTaskThread tasks;
  ProtoPacketPool pool;
  rig::Host host{tasks, pool};
  protocol::audiosdk::IVoxtra* channel = nullptr;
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

/// A call in one process on the manual clock and the in-memory network: a speaker and a listener in two channels of
/// one sub-channel, two proxies at made-up addresses on one hub, and a front server that names them.
class CallRig : public ::testing::Test {
 protected:
  static constexpr uint32_t kProxyIps[] = {os::ipv4(10, 9, 0, 1), os::ipv4(10, 9, 0, 2)};
  static constexpr uint16_t kTcpPort = 4100, kUdpPort = 5100;
  static constexpr uint32_t kPid = 77;
  static constexpr uint32_t kSpeakerSid = 610001, kListenerSid = 610002;
  static constexpr uint32_t kSpeakerUid = 91001, kListenerUid = 91002;
  /// A codec whose frames carry a two-byte length, four to a packet, 40 bytes each.
  static constexpr uint32_t kCodec = 2, kFrameSize = 40;
  static constexpr uint32_t kFrameMs = 20;
  /// Long enough for a channel to log in to both proxies and take the settings they send.
  static constexpr uint32_t kJoinMs = 3000;

  CallRig() {
    os::setNetwork(&network);
    // What the channels remember between sessions stays in this test's own folder.
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    dataFolder = std::filesystem::temp_directory_path() / ("voxtra-call-" + test + "-" + std::to_string(getpid()));
    std::filesystem::remove_all(dataFolder);
    QvUtility::AppDataPath::SetChannelPath(dataFolder);
  }
  ~CallRig() override {
    for (Client* client : {speaker.get(), listener.get()}) {
      if (client != nullptr && client->channel != nullptr) front.forget(*client->channel);
    }
    speaker.reset();
    listener.reset();
    proxies.clear();
    os::setNetwork(nullptr);
    QvUtility::AppDataPath::SetChannelPath({});
    std::error_code ignored;
    std::filesystem::remove_all(dataFolder, ignored);
  }

  /// Starts the proxies with `settings`, then both clients, and lets `joinMs` pass for them to join and log in.
  void start(const ChannelSettings& settings = {}, uint32_t joinMs = kJoinMs) {
    startProxies(settings);
    startClients(joinMs);
  }

  /// Starts a proxy at each of `proxyIps` and has the front server name those of `listed` (all when empty).
  void startProxies(const ChannelSettings& settings = {}, const std::vector<uint32_t>& listed = {}) {
    hub.setParity(settings.parityRows, settings.parityCols);
    std::vector<ps::IpInfo> list;
    for (uint32_t ip : proxyIps) {
      auto proxy =
          std::make_unique<rig::MediaProxy>(network, os::Endpoint{ip, kTcpPort}, os::Endpoint{ip, kUdpPort}, &hub);
      auto links = std::make_unique<rig::ProxyLinkService>(*proxy);
      links->setGreeting(greeting(settings));
      proxy->addService(std::move(links));
      proxy->addService(std::make_unique<rig::ProxyVoiceService>(hub, ip));
      proxy->addService(std::make_unique<TextRelay>(hub));
      proxies.push_back(std::move(proxy));
      if (listed.empty() || std::find(listed.begin(), listed.end(), ip) != listed.end()) list.push_back(listing(ip));
    }
    front.setProxies(list);
  }

  /// Both clients join, get the list and have `joinMs` to log in.
  void startClients(uint32_t joinMs = kJoinMs) {
    speaker = std::make_unique<Client>(kSpeakerSid, kSpeakerUid, kPid);
    listener = std::make_unique<Client>(kListenerSid, kListenerUid, kPid);
    for (Client* client : {speaker.get(), listener.get()}) {
      front.serve(client->host, client->tasks, client->pool, *client->channel);
      client->join();
      front.offer(*client->channel);
    }
    clock.advance(joinMs);
  }

  /// Releases `client`'s channel at once, before the rig would; its task thread stays to run what is queued.
  void release(Client& client) {
    if (client.channel == nullptr) return;
    front.forget(*client.channel);
    client.release();
  }

  /// The speaker says `frames` numbered frames, one per 20 ms, while the listener's engine plays one per 20 ms.
  void talk(uint32_t frames) {
    for (uint32_t i = 0; i < frames; ++i) {
      speaker->engine->speak(kCodec, kFrameSize);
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

  /// How a proxy lists in what the server sends.
  static ps::IpInfo listing(uint32_t ip) {
    ps::IpInfo entry;
    entry.ip = ip;
    entry.tcpPorts = {kTcpPort};
    entry.udpPorts = {kUdpPort};
    return entry;
  }
  rig::MediaProxy& proxyAt(uint32_t ip) {
    for (const auto& proxy : proxies) {
      if (proxy->tcpEndpoint().ip == ip) return *proxy;
    }
    throw std::logic_error("no proxy at that address");
  }
  /// How the speaker stands with the proxy at `ip`.
  ProxyView speakerAt(uint32_t ip) {
    ProxyView view;
    proxyAt(ip).forEachClient([&](rig::ProxyClient& client) {
      if (client.uid != kSpeakerUid) return;
      view.present = true;
      view.tcpLoggedIn = view.tcpLoggedIn || client.tcpLoggedIn;
      view.master = view.master || (client.tcpLoggedIn && client.master);
    });
    return view;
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
  /// The bodies of the reports of that URI that `client` sent through its host, in order.
  static std::vector<std::string> reports(Client& client, uint32_t uri) {
    constexpr size_t kHeaderBytes = 10;
    std::vector<std::string> bodies;
    for (const rig::HostNote& note : client.host.requests()) {
      if (note.bytes.size() < kHeaderBytes) continue;
      uint32_t noteUri = 0;
      for (size_t i = 0; i < 4; ++i)
        noteUri |= static_cast<uint32_t>(static_cast<uint8_t>(note.bytes[4 + i])) << (8 * i);
      if (noteUri == uri) bodies.push_back(note.bytes.substr(kHeaderBytes));
    }
    return bodies;
  }

  static std::vector<std::string> greeting(const ChannelSettings& settings) {
    using Key = ps::MediaParamKey;
    constexpr uint32_t kParityOn = 0x40;
    ps::PMediaParam media;
    const auto put = [&](Key key, uint32_t value) { media.params[static_cast<uint16_t>(key)] = value; };
    put(Key::kAssembleFrameNum, settings.framesPerPacket);
    put(Key::kAssembleQualityFrameNum, 2);
    put(Key::kFrameTransMode, static_cast<uint32_t>(settings.strategy));
    put(Key::kCriticalFrameThreshold, 0);
    if (settings.statUploadLevel != 0) put(Key::kStatUploadLevel, settings.statUploadLevel);
    if (settings.userTrace != 0) put(Key::kUserTrace, settings.userTrace);
    if (settings.parityRows != 0 && settings.parityCols != 0) {
      put(Key::kFecParam, kParityOn | (settings.parityRows << 3U) | settings.parityCols);
    }
    std::vector<std::string> packets{ProtoHelper::ProtoToString(ps::PMediaParam::kUri, media)};
    if (settings.multiResend) {
      ps::PMultiResendParams resend;
      resend.enable = true;
      resend.jitterBufferLen = 400;
      resend.minResendInterval = 60;
      resend.minNoDataInterval = 200;
      packets.push_back(ProtoHelper::ProtoToString(ps::PMultiResendParams::kUri, resend));
    }
    return packets;
  }

  std::filesystem::path dataFolder;
  rig::ManualClock clock;
  StderrLog log{clock};
  rig::MemoryNetwork network;
  rig::FrontServer front;
  rig::ProxyHub hub;
  /// Where `start` puts proxies; a test may add or change them before.
  std::vector<uint32_t> proxyIps{kProxyIps[0], kProxyIps[1]};
  std::vector<std::unique_ptr<rig::MediaProxy>> proxies;
  std::unique_ptr<Client> speaker, listener;
};

}  // namespace calltest
