#include "bench/LiveCall.h"

#include <stdexcept>
#include <utility>

#include "audiosdk/IVoxtra.h"
#include "audiosdk/IVoxtraMgr.h"
#include "audiosdk/SessionEvent.h"
#include "audiosdk/Voxtra.h"
#include "platform/tamrin/Framing.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "protocol/ProxyList.h"
#include "protocol/Session.h"
#include "protocol/Voice.h"
#include "rig/Engine.h"
#include "rig/ProxyLinkService.h"
#include "rig/ProxyVoiceService.h"

namespace bench {

namespace ps = protocol::session;

namespace {

constexpr uint32_t kProxyIps[] = {os::ipv4(10, 9, 0, 1), os::ipv4(10, 9, 0, 2)};
constexpr uint16_t kTcpPort = 4100, kUdpPort = 5100;
constexpr uint32_t kPid = 77;
constexpr uint32_t kSpeakerSid = 620001, kListenerSid = 620002;
constexpr uint16_t kParityRows = 2, kParityCols = 2;
// Long enough for both channels to log in to both proxies and take the settings they send.
constexpr uint32_t kJoinMs = 3000;

// What the proxies tell a channel once it has logged in: four frames to a packet, continuous framing, parity on.
std::vector<std::string> greeting() {
  using Key = ps::MediaParamKey;
  constexpr uint32_t kParityOn = 0x40;
  constexpr uint32_t kContinuous = 1;
  ps::PMediaParam media;
  const auto put = [&](Key key, uint32_t value) { media.params[static_cast<uint16_t>(key)] = value; };
  put(Key::kAssembleFrameNum, LiveCall::kFramesPerPacket);
  put(Key::kAssembleQualityFrameNum, 2);
  put(Key::kFrameTransMode, kContinuous);
  put(Key::kCriticalFrameThreshold, 0);
  put(Key::kFecParam, kParityOn | uint32_t{kParityRows} << 3U | kParityCols);
  return {ProtoHelper::ProtoToString(ps::PMediaParam::kUri, media)};
}

uint32_t signalUri(std::string_view bytes) {
  uint32_t uri = 0;
  for (size_t i = 0; i < 4; ++i) uri |= uint32_t{static_cast<uint8_t>(bytes[4 + i])} << (8 * i);
  return uri;
}

// Down-link voice, in either of its forms.
bool isDownVoice(std::string_view bytes) {
  const framing::HeadInfo head = framing::readHead(bytes);
  if (head.head == framing::Head::kAudio) return static_cast<uint8_t>(bytes[2]) == framing::kAudioUriDown;
  if (head.head != framing::Head::kSignal || bytes.size() < framing::kSignalHeaderSize) return false;
  const uint32_t uri = signalUri(bytes);
  return uri == ps::PChatVoice::kUriDown || uri == ps::PChatQualityVoiceRes::kUri ||
         uri == ps::PChatQualityVoiceExRes::kUri;
}

bool isParity(std::string_view bytes) {
  return framing::readHead(bytes).head == framing::Head::kSignal && bytes.size() >= framing::kSignalHeaderSize &&
         signalUri(bytes) == ps::PVoiceFecData::kUri;
}

}  // namespace

int SinkEngine::addVoiceFrame(uint32_t /*uid*/, uint32_t /*pid*/, uint32_t frameSeq, std::string_view /*frame*/,
                              uint32_t /*time*/, uint8_t /*firstByte*/, uint32_t /*codecType*/, uint8_t /*flagged*/) {
  ++m_framesTaken;
  m_unplayed.push_back(frameSeq);
  return 1;
}

int SinkEngine::addVoicePacket(uint32_t /*uid*/, uint32_t /*pid*/, uint32_t /*seq*/, std::string_view /*payload*/,
                               uint32_t /*codecType*/, uint32_t /*time*/) {
  return 0;
}

Client::Client(uint32_t sid, uint32_t uid, uint32_t pid) : channel(getVoxtra(sid)->getVoxtra(sid)) {
  host.user().setUid(uid);
  host.user().setSid(sid);
  host.user().setPid(pid);
  host.fillDatabases();
  channel->setAudioEngine(&engine);
  channel->initVoxtra(&host);
}

Client::~Client() {
  channel->setAudioEngine(nullptr);
  releaseVoxtra(host.user().getSid());
  host.closeDatabases();
}

LiveCall::LiveCall() : m_frame(rig::frameBytes(kSpeakerUid, 1, kFrameSize)) {
  os::setNetwork(&m_network);
  m_hub.setParity(kParityRows, kParityCols);
  std::vector<ps::IpInfo> list;
  for (uint32_t ip : kProxyIps) {
    auto proxy =
        std::make_unique<rig::MediaProxy>(m_network, os::Endpoint{ip, kTcpPort}, os::Endpoint{ip, kUdpPort}, &m_hub);
    auto links = std::make_unique<rig::ProxyLinkService>(*proxy);
    links->setGreeting(greeting());
    proxy->addService(std::move(links));
    proxy->addService(std::make_unique<rig::ProxyVoiceService>(m_hub, ip));
    m_proxies.push_back(std::move(proxy));
    ps::IpInfo entry;
    entry.ip = ip;
    entry.tcpPorts = {kTcpPort};
    entry.udpPorts = {kUdpPort};
    list.push_back(entry);
  }
  m_front.setProxies(list);
  m_speaker = std::make_unique<Client>(kSpeakerSid, kSpeakerUid, kPid);
  m_listener = std::make_unique<Client>(kListenerSid, kListenerUid, kPid);
  for (Client* client : {m_speaker.get(), m_listener.get()}) {
    m_front.serve(client->host, client->tasks, client->pool, *client->channel);
    ps::SessionEventJoined joined;
    joined.sid = client->host.user().getSid();
    joined.uid = client->host.user().getUid();
    joined.pid = kPid;
    joined.cookie = "cookie";
    client->channel->onSessionEvent(&joined);
    m_front.offer(*client->channel);
  }
  clock.advance(kJoinMs);
}

LiveCall::~LiveCall() {
  m_network.setDatagramRule(nullptr);
  for (Client* client : {m_speaker.get(), m_listener.get()}) m_front.forget(*client->channel);
  m_speaker.reset();
  m_listener.reset();
  m_proxies.clear();
  os::setNetwork(nullptr);
}

void LiveCall::speak() { m_speaker->channel->sendVoice(m_nextFrame++, m_frame, kCodec, 0, 0, 0); }

void LiveCall::swallowSpeakerDatagrams() {
  const uint16_t listener = listenerPort();
  m_network.setDatagramRule(
      [this, listener](os::Endpoint from, os::Endpoint /*to*/, std::string_view bytes) -> std::optional<uint32_t> {
        // Everything from the client side that is not the listener is the speaker's.
        if (from.ip == kProxyIps[0] || from.ip == kProxyIps[1] || from.port == listener) return 0;
        ++m_swallowed;
        m_swallowedBytes += bytes.size();
        return std::nullopt;
      });
}

void LiveCall::capturePackets(uint32_t packets) {
  const os::Endpoint listener{os::ipv4(127, 0, 0, 1), listenerPort()};
  m_network.setDatagramRule(
      [this, listener](os::Endpoint from, os::Endpoint to, std::string_view bytes) -> std::optional<uint32_t> {
        if (to != listener) return 0;
        const size_t proxy = from.ip == kProxyIps[0] ? 0 : 1;
        if (isDownVoice(bytes)) {
          m_groups.emplace_back();
        } else if (!isParity(bytes) || m_groups.empty()) {
          return 0;
        }
        m_groups.back().datagrams.emplace_back(proxy, std::string(bytes));
        return std::nullopt;
      });
  for (uint32_t i = 0; i < packets * kFramesPerPacket; ++i) {
    speak();
    clock.advance(kFrameMs);
  }
  m_network.setDatagramRule(nullptr);
}

bool LiveCall::replayNextGroup() {
  if (m_nextGroup == m_groups.size()) return false;
  for (const auto& [proxy, bytes] : m_groups[m_nextGroup].datagrams) {
    m_proxies[proxy]->forEachClient([&bytes](rig::ProxyClient& client) {
      if (client.uid == kListenerUid) client.sendUdp(bytes);
    });
  }
  ++m_nextGroup;
  return true;
}

void LiveCall::forgetReplayed() {
  m_groups.erase(m_groups.begin(), m_groups.begin() + static_cast<std::ptrdiff_t>(m_nextGroup));
  m_nextGroup = 0;
}

uint16_t LiveCall::listenerPort() const {
  for (const auto& proxy : m_proxies) {
    for (const rig::ProxyArrival& arrival : proxy->received()) {
      if (arrival.overUdp && arrival.uid == kListenerUid) return arrival.clientPort;
    }
  }
  throw std::runtime_error("the listener has not spoken to a proxy over UDP");
}

}  // namespace bench
