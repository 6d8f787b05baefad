#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Network.h"
#include "platform/tamrin/ProtoPacketPool.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "protocol/ProxyList.h"
#include "rig/FrontServer.h"
#include "rig/Host.h"
#include "rig/ManualClock.h"
#include "rig/MediaProxy.h"
#include "rig/MemoryNetwork.h"
#include "rig/ProxyHub.h"

namespace protocol::audiosdk {
class IAudioEngine;
class IVoxtra;
}  // namespace protocol::audiosdk

namespace rig {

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
  /// How many frames a jitter buffer gathers before it plays; 0 sends no setting.
  uint32_t prefetchCount = 0;
  /// The quality codecs' frames carry a two-byte length in place of their ADTS header, and split packets go out in
  /// the compact form.
  bool shortFrameHeader = false;
};

/// Who a client's user is, and the secrets it holds; an empty secret is left unset.
struct ClientUser {
  uint32_t sid = 0, uid = 0, pid = 0;
  std::string_view password, cookie, ticket;
};

/// One user's client in the process: its host with a task thread and packet pool, and its channel. Whoever holds it
/// supplies the engine, attaches it and releases the channel before the engine goes.
class CallClient {
 public:
  explicit CallClient(const ClientUser& user);
  ~CallClient();
  CallClient(const CallClient&) = delete;
  CallClient& operator=(const CallClient&) = delete;

  /// Gives the channel `engine` and the host; once, before the client joins.
  void attach(protocol::audiosdk::IAudioEngine* engine);
  /// Tells the channel that its user has joined, with what the session hands it.
  void join(std::string_view cookie, std::string_view password = {});
  /// Releases the channel now; the host and its task thread stay, and the engine is not called again.
  void release();
  uint32_t uid();

  ProtoTaskThread tasks;
  ProtoPacketPool pool;
  Host host{tasks, pool};
  protocol::audiosdk::IVoxtra* channel = nullptr;
};

/// What the proxies send a channel that has logged in, for `settings`.
std::vector<std::string> greeting(const ChannelSettings& settings);

/// A proxy on `network` at `tcp` and `udp` (a port of 0 is the system's choice) with its link and voice services,
/// the voice shared through `hub`, that greets with `settings`.
std::unique_ptr<MediaProxy> startProxy(os::INetwork& network, ProxyHub& hub, os::Endpoint tcp, os::Endpoint udp,
                                       const ChannelSettings& settings);
/// How `proxy` lists in what the server sends, at the ports where it listens.
protocol::session::IpInfo listing(const MediaProxy& proxy);

/// `front` serves `client`, which joins and is offered the list.
void admit(FrontServer& front, CallClient& client, std::string_view cookie, std::string_view password = {});

/// A call in one process on the manual clock and the in-memory network: proxies at made-up addresses on one hub,
/// each with its link and voice services, and a front server that names them to the clients it serves.
class Call {
 public:
  static constexpr uint32_t kProxyIps[] = {os::ipv4(10, 9, 0, 1), os::ipv4(10, 9, 0, 2)};
  static constexpr uint16_t kTcpPort = 4100, kUdpPort = 5100;
  static constexpr uint32_t kPid = 77;
  static constexpr uint32_t kFrameMs = 20;
  /// Long enough for a channel to log in to both proxies and take the settings they send.
  static constexpr uint32_t kJoinMs = 3000;

  Call();
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  /// Starts a proxy at each of `ips` that greets with `settings`, and has the front server name those of `listed`
  /// (all when empty).
  void startProxies(const ChannelSettings& settings, const std::vector<uint32_t>& ips,
                    const std::vector<uint32_t>& listed = {});
  /// The front server serves `client`, which joins and is offered the list.
  void admit(CallClient& client, std::string_view cookie, std::string_view password = {});
  /// The front server forgets `client`'s channel, if it still has one.
  void dismiss(CallClient& client);

  /// How a proxy lists in what the server sends.
  static protocol::session::IpInfo listing(uint32_t ip);

  // Destroyed in reverse: the proxies before the network, all before the clock.
  ManualClock clock;
  MemoryNetwork network;
  FrontServer front;
  ProxyHub hub;
  std::vector<std::unique_ptr<MediaProxy>> proxies;
};

}  // namespace rig
