#pragma once

// Proxy lists and link-policy commands from the server, the reports that the policies send back, the datagrams of
// the two proxy pingers, and the bodies of the requests that the module hands its own link manager.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "platform/tav/Marshallable.h"
#include "protocol/Uri.h"

namespace protocol::session {

// ---- Proxy addresses ----

/// One proxy of a list. The IP is in network byte order, as the proxy list keeps it.
struct IpInfo : tav::Record<IpInfo> {
  uint32_t ip = 0;
  std::vector<uint16_t> tcpPorts, udpPorts;
  static auto fields(auto& self) { return std::tie(self.ip, self.tcpPorts, self.udpPorts); }
};

/// One proxy of the full list that the big-channel selection asks for.
struct MediaProxyInfo : tav::Record<MediaProxyInfo, IpInfo> {
  /// A proxy of this rank is not to be used.
  static constexpr uint16_t kSkippedRank = 65535;
  /// The proxy's ISP group, under which the pinger keeps that group's round trip.
  uint32_t groupKey = 0;
  uint16_t rank = 0, areaType = 0;
  static auto fields(auto& self) {
    return std::tuple_cat(IpInfo::fields(self), std::tie(self.groupKey, self.rank, self.areaType));
  }
};

/// A proxy in an update. Its port lists have a one-byte count, so neither can hold more than kMaxPorts.
struct proxyInfo3 : tav::Marshallable {
  static constexpr size_t kMaxPorts = 255;
  uint32_t ip = 0;
  // Carried through, never looked at.
  uint16_t reserved16 = 0;
  uint8_t reserved8 = 0;
  uint32_t reserved32 = 0;
  std::vector<uint16_t> portsA, portsB;

  /// Throws PackError when a port list is longer than kMaxPorts.
  void marshal(tav::Pack& pack) const override;
  void unmarshal(const tav::Unpack& unpack) override;
};

// ---- Lists and commands from the server ----

/// What the server says of a list that it sends.
enum class ProxyListResult : uint8_t {
  kValid = 0,
  /// Ask again only after `waitSeconds`.
  kWait = 3,
  // Any other value: ask again.
};

/// The proxies to log in to. Older servers send the list alone.
struct POnGetMediaProxyInfo : tav::Marshallable {
  static constexpr uint32_t kUri = sessionUri(821);
  static constexpr uint16_t kDefaultWaitSeconds = 10;
  std::vector<IpInfo> list;
  ProxyListResult resCode = ProxyListResult::kValid;
  uint16_t waitSeconds = kDefaultWaitSeconds;

  void marshal(tav::Pack& pack) const override;
  /// Result and wait are read together when anything follows the list.
  void unmarshal(const tav::Unpack& unpack) override;
};

/// Better proxies for the adjust policy, in the form of a plain list.
struct PAdjustMediaProxyInfo : POnGetMediaProxyInfo {
  static constexpr uint32_t kUri = sessionUri(871);
};

/// The proxies that the client must use.
struct PForceConnectMediaProxy : tav::Record<PForceConnectMediaProxy> {
  static constexpr uint32_t kUri = sessionUri(837);
  std::vector<IpInfo> list;
  static auto fields(auto& self) { return std::tie(self.list); }
};

/// Every proxy of the channel, for the big-channel selection.
struct PGetAllMediaProxyInfoRes : tav::Record<PGetAllMediaProxyInfoRes> {
  static constexpr uint32_t kUri = sessionUri(13501);
  std::vector<MediaProxyInfo> list;
  static auto fields(auto& self) { return std::tie(self.list); }
};

/// A proxy has changed or goes away. The second proxy is written only when present.
struct PSessionProxyUpdate3 : tav::Marshallable {
  static constexpr uint32_t kUri = sessionUri(13004);
  bool flag0 = false, flag1 = false, flag2 = false, flag3 = false;
  proxyInfo3 first;
  std::optional<proxyInfo3> second;

  void marshal(tav::Pack& pack) const override;
  void unmarshal(const tav::Unpack& unpack) override;
};

/// The front server's answer to PRequestMediaProxyViaLinkd. The group id is there only when `first` is not 0.
struct PRequestMediaProxyViaLinkdRes : tav::Marshallable {
  static constexpr uint32_t kUri = frontUri(6);
  uint32_t first = 0, second = 0, third = 0;
  std::vector<IpInfo> list;
  ProxyListResult resCode = ProxyListResult::kValid;
  uint16_t waitSeconds = POnGetMediaProxyInfo::kDefaultWaitSeconds;
  uint32_t sGroupId = 0;

  void marshal(tav::Pack& pack) const override;
  /// A group id cut short reads as 0.
  void unmarshal(const tav::Unpack& unpack) override;
};

/// Voice over both proxies (`on`), or the end of that order.
struct PDoubleVoice : tav::Record<PDoubleVoice> {
  static constexpr uint32_t kUri = sessionUri(830);
  bool on = false;
  static auto fields(auto& self) { return std::tie(self.on); }
};

/// Voice over one proxy only (`on`), or the end of that order.
struct PForceSingleVoice : tav::Record<PForceSingleVoice> {
  static constexpr uint32_t kUri = sessionUri(836);
  bool on = false;
  static auto fields(auto& self) { return std::tie(self.on); }
};

/// The answer to a request for voice over both proxies.
struct PApplyMediaDoubleRes : tav::Record<PApplyMediaDoubleRes> {
  static constexpr uint32_t kUri = sessionUri(252);
  static constexpr uint8_t kApplied = 1;
  uint8_t result = 0;
  static auto fields(auto& self) { return std::tie(self.result); }
};

/// Drop both proxies and start over. It has no body.
struct PReconnectSess : tav::Record<PReconnectSess> {
  static constexpr uint32_t kUri = sessionUri(74);
  static auto fields(auto& /*self*/) { return std::tie(); }
};

// ---- Requests and reports to the server ----

/// Asks the session server for proxies.
struct PGetMediaProxyInfo : tav::Record<PGetMediaProxyInfo> {
  static constexpr uint32_t kUri = sessionUri(820);
  uint32_t uid = 0;
  static auto fields(auto& self) { return std::tie(self.uid); }
};

/// Asks for every proxy of the channel.
struct PGetAllMediaProxyInfo : PGetMediaProxyInfo {
  static constexpr uint32_t kUri = sessionUri(13500);
};

/// Asks the front server for proxies, naming those that failed.
struct PRequestMediaProxyViaLinkd : tav::Record<PRequestMediaProxyViaLinkd> {
  static constexpr uint32_t kUri = frontUri(5);
  uint32_t reserved = 0;
  uint32_t uid = 0, sid = 0, wanIp = 0;
  /// Ascending, as the failed set keeps them.
  std::vector<uint32_t> failedIps;
  static auto fields(auto& self) { return std::tie(self.reserved, self.uid, self.sid, self.wanIp, self.failedIps); }
};

/// Proxies that could not be reached. The last two figures are written always but read only behind a non-zero
/// `flag`, which is how older reports without them are told apart.
struct PReportConnectMpFail : tav::Marshallable {
  static constexpr uint32_t kUri = statUri(616);
  static constexpr uint8_t kWithCounts = 1;
  uint8_t flag = kWithCounts;
  uint32_t uid = 0, sid = 0;
  std::string version;
  uint32_t failCount = 0;
  std::set<uint32_t> ips;
  uint32_t listsReceived = 0, pendingRequests = 0;

  void marshal(tav::Pack& pack) const override;
  void unmarshal(const tav::Unpack& unpack) override;
};

/// What the adjust policy measured and chose.
struct PAdjustMediaProxyData : tav::Record<PAdjustMediaProxyData> {
  static constexpr uint32_t kUri = statUri(55);
  std::vector<uint32_t> rtts, ips, candidateIps;
  uint32_t uid = 0, sid = 0;
  std::string version;
  static auto fields(auto& self) {
    return std::tie(self.rtts, self.ips, self.candidateIps, self.uid, self.sid, self.version);
  }
};

/// What the big-channel selection measured and chose.
struct PMediaChosenStat3 : tav::Record<PMediaChosenStat3> {
  static constexpr uint32_t kUri = statUri(603);
  std::vector<uint32_t> rtts, ips;
  uint32_t masterBetterCount = 0, slaveBetterCount = 0;
  uint32_t uid = 0, sid = 0;
  /// Nothing fills it; it goes out as 0.
  uint32_t reserved = 0;
  uint32_t startTime = 0, param = 0;
  std::string version;
  static auto fields(auto& self) {
    return std::tie(self.rtts, self.ips, self.masterBetterCount, self.slaveBetterCount, self.uid, self.sid,
                    self.reserved, self.startTime, self.param, self.version);
  }
};

// ---- Pinger datagrams and what the pingers keep ----

/// Sent to kPort of an ISP's test address; the answer echoes `stamp`.
struct PIspTest : tav::Record<PIspTest> {
  static constexpr uint32_t kUri = sessionUri(12090);
  static constexpr uint16_t kPort = 5205;
  uint32_t stamp = 0;
  static auto fields(auto& self) { return std::tie(self.stamp); }
};

/// The answer to PIspTest. Its URI is not looked at.
struct PIspTestRes : tav::Record<PIspTestRes> {
  uint32_t stamp = 0, value = 0;
  static auto fields(auto& self) { return std::tie(self.stamp, self.value); }
};

/// The round trips to one test address in one cycle.
struct PRTTInfo : tav::Record<PRTTInfo> {
  static constexpr uint8_t kResetCount = 10;
  /// The test address.
  uint32_t key = 0;
  uint8_t count = kResetCount;
  /// One per answered round, in ms.
  std::vector<uint16_t> rtts;
  /// The stamp of the last answer taken, to drop repeats; not part of the form.
  uint32_t lastStamp = 0;
  static auto fields(auto& self) { return std::tie(self.key, self.count, self.rtts); }
};

/// All that the big-channel pinger measured.
struct PRTTStat : tav::Record<PRTTStat> {
  uint32_t sid = 0, uid = 0;
  /// From the last PIspTestRes.
  uint32_t value = 0;
  std::string text;
  std::vector<PRTTInfo> infos;
  static auto fields(auto& self) { return std::tie(self.sid, self.uid, self.value, self.text, self.infos); }
};

// ---- Requests that the module makes for itself ----

// Plain URIs, with a FakeEmptyMessage body, of the requests that the module hands its link manager.
inline constexpr uint32_t KLossRateCheckURI = 2;
inline constexpr uint32_t KSetBigChannelParamURI = 3;
inline constexpr uint32_t KAdjustNextStepURI = 4;
inline constexpr uint32_t KMasterSlaveRecheckURI = 5;
/// Its body carries the rejected proxy's IP.
inline constexpr uint32_t KMediaProxyRejectURI = 6;

}  // namespace protocol::session

/// The body of a request that the module makes for itself: 0, or the IP that the request is about.
struct FakeEmptyMessage : tav::Record<FakeEmptyMessage> {
  uint32_t value = 0;
  static auto fields(auto& self) { return std::tie(self.value); }
};
