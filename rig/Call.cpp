/*
 * Builds in-process calls for tests: clients that each wrap one channel of the audio library, and
 * proxies that share voice through a hub. The settings become packed packets that the proxies send
 * at login, while the front server gets the list of proxies to name. A client is constructed,
 * attached to an engine, then admitted, which has the front server serve it before it joins. The
 * network is installed process-wide for as long as the call lives.
 */
#include "rig/Call.h"

#include <algorithm>

#include "audiosdk/IVoxtra.h"
#include "audiosdk/IVoxtraMgr.h"
#include "audiosdk/SessionEvent.h"
#include "audiosdk/Voxtra.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "protocol/Resend.h"
#include "protocol/Session.h"
#include "rig/ProxyLinkService.h"
#include "rig/ProxyVoiceService.h"

namespace rig {

namespace ps = protocol::session;

// The library's entry point makes sure that the session object exists, so the manager can then
// hand it out for the same sid.
CallClient::CallClient(const ClientUser& user) : channel(getVoxtra(user.sid)->getVoxtra(user.sid)) {
  host.user().setUid(user.uid);
  host.user().setSid(user.sid);
  host.user().setPid(user.pid);
  if (!user.password.empty()) host.user().setPassword(user.password);
  if (!user.cookie.empty()) host.user().setCookie(user.cookie);
  if (!user.ticket.empty()) host.user().setTicket(user.ticket);
  host.fillDatabases();
}

// Members are destroyed in reverse order, the pool before the task thread, so the queue has to be
// emptied here and not by its own destructor.
CallClient::~CallClient() {
  release();
  // What is still queued goes while the pool that it may hold packets of is there.
  tasks.clear();
  host.closeDatabases();
}

void CallClient::attach(protocol::audiosdk::IAudioEngine* engine) {
  channel->setAudioEngine(engine);
  channel->initVoxtra(&host);
}

void CallClient::join(std::string_view cookie, std::string_view password) {
  ps::SessionEventJoined joined;
  joined.sid = host.user().getSid();
  joined.uid = host.user().getUid();
  joined.pid = host.user().getPid();
  joined.cookie = cookie;
  joined.password = password;
  channel->onSessionEvent(&joined);
}

uint32_t CallClient::uid() { return host.user().getUid(); }

// The engine is detached before the session object goes. Nulling the pointer makes a second call,
// such as the destructor's after an early release, do nothing. The sid is read back from the
// host's user, so it must still be the one the client was built with.
void CallClient::release() {
  if (channel == nullptr) return;
  channel->setAudioEngine(nullptr);
  releaseVoxtra(host.user().getSid());
  channel = nullptr;
}

std::vector<std::string> greeting(const ChannelSettings& settings) {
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
  if (settings.prefetchCount != 0) put(Key::kPrefetchCount, settings.prefetchCount);
  if (settings.shortFrameHeader) put(Key::kShortFrameHeader, 1);
  if (settings.parityRows != 0 && settings.parityCols != 0) {
    // Columns take the low three bits and rows the next three, below the on bit, so each must stay
    // under 8. With 3 rows and 4 columns the value is 0x40 | 0x18 | 0x04 = 0x5C.
    put(Key::kFecParam, kParityOn | (uint32_t{settings.parityRows} << 3U) | settings.parityCols);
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

std::unique_ptr<MediaProxy> startProxy(os::INetwork& network, ProxyHub& hub, os::Endpoint tcp, os::Endpoint udp,
                                       const ChannelSettings& settings) {
  auto proxy = std::make_unique<MediaProxy>(network, tcp, udp, &hub);
  auto links = std::make_unique<ProxyLinkService>(*proxy);
  links->setGreeting(greeting(settings));
  proxy->addService(std::move(links));
  proxy->addService(std::make_unique<ProxyVoiceService>(hub, tcp.ip));
  return proxy;
}

ps::IpInfo listing(const MediaProxy& proxy) {
  ps::IpInfo entry;
  entry.ip = proxy.tcpEndpoint().ip;
  entry.tcpPorts = {proxy.tcpEndpoint().port};
  entry.udpPorts = {proxy.udpEndpoint().port};
  return entry;
}

void admit(FrontServer& front, CallClient& client, std::string_view cookie, std::string_view password) {
  front.serve(client.host, client.tasks, client.pool, *client.channel);
  client.join(cookie, password);
  front.offer(*client.channel);
}

Call::Call() { os::setNetwork(&network); }

// The proxies go while their network is still installed, and the process-wide pointer is cleared
// before the network member itself is destroyed.
Call::~Call() {
  network.setDatagramRule(nullptr);
  proxies.clear();
  os::setNetwork(nullptr);
}

void Call::startProxies(const ChannelSettings& settings, const std::vector<uint32_t>& ips,
                        const std::vector<uint32_t>& listed) {
  hub.setParity(settings.parityRows, settings.parityCols);
  std::vector<ps::IpInfo> list;
  for (uint32_t ip : ips) {
    proxies.push_back(startProxy(network, hub, os::Endpoint{ip, kTcpPort}, os::Endpoint{ip, kUdpPort}, settings));
    // Every address gets a running proxy, but one left out of a non-empty `listed` is not named to
    // clients. An address in `listed` that is not in `ips` has no effect.
    if (listed.empty() || std::find(listed.begin(), listed.end(), ip) != listed.end()) list.push_back(listing(ip));
  }
  front.setProxies(list);
}

void Call::admit(CallClient& client, std::string_view cookie, std::string_view password) {
  rig::admit(front, client, cookie, password);
}

// Needs the channel pointer, so it comes before the client's release; after that it does nothing.
void Call::dismiss(CallClient& client) {
  if (client.channel != nullptr) front.forget(*client.channel);
}

ps::IpInfo Call::listing(uint32_t ip) {
  ps::IpInfo entry;
  entry.ip = ip;
  entry.tcpPorts = {kTcpPort};
  entry.udpPorts = {kUdpPort};
  return entry;
}

}  // namespace rig
