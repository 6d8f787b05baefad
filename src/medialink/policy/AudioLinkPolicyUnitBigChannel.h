#pragma once

#include <cstdint>
#include <memory>

#include "medialink/AudioLinkPolicy.h"
#include "medialink/ProtoIPMgrEx.h"
#include "medialink/policy/AudioLinkPolicyUnitBigChannelPingRequest.h"
#include "protocol/ProxyList.h"

class LinkPolicySite;

/// In a big channel, chooses proxies by round trip: while the server's parameter is on, the ping request measures
/// each ISP group every five minutes and then asks for the full proxy list; each list gives every proxy its group's
/// round trip, and the master or the slave gives way to a proxy of another group that is clearly faster. Each
/// choice is reported with the next list. Task thread only.
class AudioLinkPolicyUnitBigChannel final : public AudioLinkPolicy {
 public:
  static constexpr uint16_t kParamKey = 0x1002;

  enum class Status : uint32_t { kPinging = 1, kListRequested = 3, kListReceived = 4, kOff = 6 };

  /// A candidate is better than the current proxy when the current one's round trip is above `minRtt` and the
  /// candidate saves more than `percent` per cent of it.
  struct Thresholds {
    uint8_t percent = 0;
    uint16_t minRtt = 0;
  };

  AudioLinkPolicyUnitBigChannel(AudioLinkManager& manager, LinkPolicySite& site);
  ~AudioLinkPolicyUnitBigChannel() override;

  bool onOperationDone(std::unique_ptr<AudioLinkCompOperation>& next, const AudioLinkOperationResult& result) override;
  bool execute(std::unique_ptr<AudioLinkCompOperation>& next, const IProtoPacket& request) override;

  /// Ends a cycle of pings: keeps the groups' round trips and asks the server for the full list.
  void requestAllProxies();

  /// On null entries, as unmeasured ones. The arithmetic is 32-bit, as the servers' figures assume.
  static bool isBetter(const ProtoIPInfo* current, const ProtoIPInfo* candidate, Thresholds thresholds);
  static Thresholds thresholdsOf(uint32_t param);

  Status status() const { return m_status; }

 private:
  void onAllProxies(const protocol::session::PGetAllMediaProxyInfoRes& all);
  bool decide(std::unique_ptr<AudioLinkCompOperation>& next);
  void sendChosenStat();
  bool isBetter(const ProtoIPInfo* current, const ProtoIPInfo* candidate) const {
    return isBetter(current, candidate, m_thresholds);
  }

  AudioLinkManager& m_manager;
  LinkPolicySite& m_site;
  Status m_status = Status::kOff;
  /// Where the search for a candidate goes on; afresh with each list, and it meets each entry once.
  ProtoIPMgrEx::Walk m_walk;
  AudioLinkPolicyUnitBigChannelPingRequest::RttByGroup m_rttByGroup;
  Thresholds m_thresholds;
  /// The parameter read while on, which the next list applies.
  uint32_t m_pendingParam = 0;
  protocol::session::PMediaChosenStat3 m_stat;
  /// Seconds since 1970 at construction, which the first report carries; 0 afterwards.
  uint32_t m_createdTime;
  std::unique_ptr<AudioLinkPolicyUnitBigChannelPingRequest> m_pingRequest;
};
