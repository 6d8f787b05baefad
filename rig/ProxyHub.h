#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "audio/fec/ReceiverFecCache.h"
#include "audio/fec/SenderFecQueue.h"
#include "protocol/Resend.h"

namespace protocol::session {
struct PVoiceFecData;
}

namespace rig {

class ProxyClient;

/// What joins the proxies of one rig: the clients of every proxy, grouped by sub-channel, and each speaker's voice as
/// the proxies relayed it. A speaker who talks over two proxies reaches each listener's links once per packet, since
/// the hub keeps which packets it has relayed, and what it relayed answers resend requests and NAKs.
///
/// Every operation may be called from any proxy's thread; one lock guards all. Sending to a client happens under it,
/// which the network allows: a send never calls back.
class ProxyHub {
 public:
  /// How many of a speaker's latest packets the hub keeps to answer resends, and remembers as relayed.
  static constexpr size_t kKeptPackets = 128;

  /// A voice packet in its down-link form, ready to relay.
  struct Voice {
    uint32_t uid = 0;  ///< The speaker.
    uint32_t seq = 0;
    uint32_t uri = 0;         ///< Of the down-link form; 0 for the compact form, which no parity covers.
    std::string_view packet;  ///< Framed, as it goes to the listeners.
    std::string_view body;    ///< The record, which the down-link parity covers behind the URI.
  };

  ProxyHub();
  ~ProxyHub();
  ProxyHub(const ProxyHub&) = delete;
  ProxyHub& operator=(const ProxyHub&) = delete;

  /// A client that a proxy accepted, until `detach`. The client stays the proxy's; the hub only sends to it once it
  /// is logged in as master.
  void attach(ProxyClient& client);
  void detach(ProxyClient& client);

  /// The channel's down-link parity: rows x cols, or off with a side of 0. Every speaker's matrix starts over.
  void setParity(uint16_t rows, uint16_t cols);

  /// Sends `packet` to every listener of `from`'s sub-channel, on any proxy, but not to `from`'s own links.
  void relay(const ProxyClient& from, std::string_view packet);

  /// Relays a speaker's packet to the listeners of `from`'s sub-channel unless one of that number was relayed before,
  /// keeps it for resends and, with parity on, relays the parities it completes. Answers whether it was relayed.
  bool relayVoice(const ProxyClient& from, const Voice& voice);

  /// The selective acknowledgement of what the hub has of speaker `uid`; none before the speaker's first packet.
  std::optional<protocol::session::PVoiceSAck> sackOf(uint32_t uid);

  /// Up-link repair, from a parity or from an original packet's URI and record. Both answer the speaker's packets
  /// that the parity rebuilt, whole with their URI in front.
  std::vector<std::string> repairWithParity(const protocol::session::PVoiceFecData& datum);
  std::vector<std::string> repairWithPacket(uint32_t uid, uint32_t seq, uint32_t uri, std::string_view body);

  /// Resends to `to` what the hub keeps of speaker `uid` in `to`'s sub-channel: the packet `seq`, the packets in
  /// `segment`, or all after `lastSeq`. Answers how many went out.
  size_t resend(ProxyClient& to, uint32_t uid, uint32_t seq);
  size_t resend(ProxyClient& to, uint32_t uid, const protocol::session::SeqSegment& segment);
  size_t resendAfter(ProxyClient& to, uint32_t uid, uint32_t lastSeq);

  /// How many asks for resends reached the hub: one per resend request, NAK segment or NAK of a quiet speaker.
  uint64_t resendRequests();

  /// Sends `packet` to one logged-in link of speaker `uid` in sub-channel `pid`, to ask for a packet the hub lacks.
  /// Answers whether the speaker has such a link.
  bool sendToSpeaker(uint32_t uid, uint32_t pid, std::string_view packet);

 private:
  struct Kept {
    uint32_t key = 0;  ///< The even number that the packet takes, also for a resent copy.
    uint32_t pid = 0;
    std::string packet;
  };
  struct Speaker {
    std::deque<Kept> kept;  // oldest first
    SenderFecQueue parity;
    bool heard = false;
    uint32_t acked = 0;        // where the run of packets received from the first one ends
    std::set<uint32_t> later;  // received beyond a gap in that run
  };

  Speaker& speakerLocked(uint32_t uid);
  void relayLocked(const ProxyClient& from, std::string_view packet);
  void relayParityLocked(const ProxyClient& from, const Voice& voice, Speaker& speaker);
  template <class Chosen>
  size_t resendLocked(ProxyClient& to, uint32_t uid, Chosen&& chosen);

  std::mutex m_mutex;  // guards everything below
  std::set<ProxyClient*> m_clients;
  fec::FecGeometry m_parity;
  std::map<uint32_t, Speaker> m_speakers;
  ReceiverFecCache m_upRepair;
  uint64_t m_resendRequests = 0;
};

}  // namespace rig
