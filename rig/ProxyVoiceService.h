#pragma once

#include <cstdint>
#include <mutex>
#include <set>
#include <string_view>

#include "rig/MediaProxy.h"

namespace protocol::session {
struct PChatVoice;
}

namespace rig {

/// The voice side of a proxy: what its clients say reaches the other listeners of their sub-channel on the hub, in
/// the forms that listeners receive, and what they miss is sent again.
///
/// - Voice goes down as the plain (38), the relayed split (280) or the compact form from the proxy, which names the
///   speaker; each packet once, however many proxies and copies brought it. Stop notices and peer pings go along;
///   a version-3 ping gains this proxy as a hop.
/// - A speaker's lost packets are rebuilt from its parity where a row or column allows; with the channel's parity on,
///   the hub adds parity of its own over what it relays.
/// - Each new packet is answered with a selective acknowledgement, and every copy with a per-packet one once the
///   speaker has accepted voice acknowledgements.
/// - Resend requests and NAKs are answered from what the hub keeps; a packet that it lacks is asked of its speaker.
///
/// Packets that name a user other than the client who sent them are dropped, as is voice of a client not logged in.
/// Any proxy thread may call in; the service's own lock guards only who wants acknowledgements.
class ProxyVoiceService final : public IProxyService {
 public:
  /// `hopIp`, in network order, is what a version-3 ping records of this proxy.
  ProxyVoiceService(ProxyHub& hub, uint32_t hopIp);

  bool onPacket(ProxyClient& from, const IProtoPacket& packet, bool overUdp) override;
  void onClientGone(ProxyClient& client) override;

 private:
  void onVoice(ProxyClient& from, uint32_t uri, const protocol::session::PChatVoice& voice, std::string_view body);
  void onCompactVoice(ProxyClient& from, const IProtoPacket& packet);
  void onParity(ProxyClient& from, const IProtoPacket& packet);
  void onPing3(ProxyClient& from, const IProtoPacket& packet);
  void onNak(ProxyClient& from, const IProtoPacket& packet);
  void onResendRequest(ProxyClient& from, uint32_t uid, uint32_t seq);
  void onAckParams(ProxyClient& from, const IProtoPacket& packet);

  /// Relays a speaker's packet in its down-link form; false when it was relayed before or names someone else.
  bool relayUp(ProxyClient& from, uint32_t uri, const protocol::session::PChatVoice& voice);
  void relayRebuilt(ProxyClient& from, std::string_view rebuilt);
  void acknowledge(ProxyClient& from, uint32_t seq, bool relayed);

  ProxyHub& m_hub;
  const uint32_t m_hopIp;
  std::mutex m_mutex;  // guards m_ackedClients
  std::set<const ProxyClient*> m_ackedClients;
};

}  // namespace rig
