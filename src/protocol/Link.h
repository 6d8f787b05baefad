#pragma once

// What a media link says to its proxy: log in, keep alive, measure round trips, leave, and answer detect pings.
// Records are plain data: the link fills them from the user's info just before it sends them.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "platform/tav/Marshallable.h"
#include "protocol/Uri.h"

namespace protocol::session {

/// Keep-alive of a master link; the reply echoes `time`.
/// Always written with `flag` 1 and the pid behind it. Older senders stop after `loginStamp` (then `flag` reads 0)
/// or write `flag` 0 and no pid.
struct PMediaProxyPing : tav::Marshallable {
  static constexpr uint32_t kUri = sessionUri(814);
  static constexpr uint32_t kPidFollows = 1;
  uint32_t uid = 0, sid = 0, time = 0, loginStamp = 0;
  uint32_t flag = kPidFollows;
  uint32_t pid = 0;

  void marshal(tav::Pack& pack) const override;
  void unmarshal(const tav::Unpack& unpack) override;
};

/// Answers a ping or a check. Only `time`, the sender's own stamp, is read.
struct PMediaProxyPingRes : tav::Record<PMediaProxyPingRes> {
  static constexpr uint32_t kUri = sessionUri(815);
  uint32_t time = 0, reserved1 = 0, reserved2 = 0;
  static auto fields(auto& self) { return std::tie(self.time, self.reserved1, self.reserved2); }
};

/// A ping answer that also carries the proxy's own stamp: `proxyTime - time` is what goes back as the second
/// figure of PMediaProxyRealRtt2.
struct PMediaProxyPingRes2 : tav::Record<PMediaProxyPingRes2, PMediaProxyPingRes> {
  static constexpr uint32_t kUri = sessionUri(840);
  uint32_t proxyTime = 0;
  static auto fields(auto& self) { return std::tuple_cat(PMediaProxyPingRes::fields(self), std::tie(self.proxyTime)); }
};

/// Asks a proxy for a sign of life: on a slave link, as the first step of a UDP login, and from the pinger.
struct PMediaProxyCheck : tav::Record<PMediaProxyCheck> {
  static constexpr uint32_t kUri = sessionUri(816);
  uint32_t uid = 0, sid = 0, time = 0, loginStamp = 0;
  static auto fields(auto& self) { return std::tie(self.uid, self.sid, self.time, self.loginStamp); }
};

/// The answer to a check, in the form of a ping answer.
struct PMediaProxyCheckRes : PMediaProxyPingRes {
  static constexpr uint32_t kUri = sessionUri(817);
};

/// Tells a proxy the round trip that the link measured to it.
struct PMediaProxyRealRtt2 : tav::Record<PMediaProxyRealRtt2> {
  static constexpr uint32_t kUri = sessionUri(841);
  uint32_t uid = 0, sid = 0, rtt = 0;
  /// The RTT again after a plain ping answer; after PMediaProxyPingRes2 the proxy's own share of it.
  uint32_t proxyRtt = 0;
  static auto fields(auto& self) { return std::tie(self.uid, self.sid, self.rtt, self.proxyRtt); }
};

/// Sent on the TCP link before it closes.
struct PLeaveMediaProxy : tav::Record<PLeaveMediaProxy> {
  static constexpr uint32_t kUri = sessionUri(809);
  uint32_t uid = 0, sid = 0, loginStamp = 0;
  static auto fields(auto& self) { return std::tie(self.uid, self.sid, self.loginStamp); }
};

/// The same farewell for the UDP side, also sent on the TCP link.
struct PLeaveMediaProxyUdp : PLeaveMediaProxy {
  static constexpr uint32_t kUri = sessionUri(888);
};

/// The part of a login that every form shares; never sent alone.
struct PLoginMediaProxy : tav::Record<PLoginMediaProxy> {
  uint32_t uid = 0, sid = 0, pid = 0;
  std::string cookie;
  uint32_t loginStamp = 0;

  PLoginMediaProxy() = default;
  PLoginMediaProxy(uint32_t sid_, uint32_t uid_, std::string cookie_, uint32_t loginStamp_, uint32_t pid_)
      : uid(uid_), sid(sid_), pid(pid_), cookie(std::move(cookie_)), loginStamp(loginStamp_) {}

  static auto fields(auto& self) { return std::tie(self.uid, self.sid, self.pid, self.cookie, self.loginStamp); }
};

/// The login of a master, on TCP and on UDP alike.
struct PLoginMediaProxy2 : tav::Record<PLoginMediaProxy2, PLoginMediaProxy> {
  static constexpr uint32_t kUri = sessionUri(889);
  /// What a new record holds; every login replaces it with kCurrentVersion.
  static constexpr uint32_t kInitialVersion = 1;
  static constexpr uint32_t kCurrentVersion = 63;

  uint32_t version = kInitialVersion;
  std::string clientVersion, ticket;
  uint32_t ispType = 0, areaType = 0;
  /// One entry per row of the session's signalling links, the three lists in the same row order.
  std::vector<uint32_t> signalIps, signalIsps, signalAreas;
  uint32_t sessionGroupId = 0, parentChannelId = 0;

  static auto fields(auto& self) {
    return std::tuple_cat(
        PLoginMediaProxy::fields(self),
        std::tie(self.version, self.clientVersion, self.ticket, self.ispType, self.areaType, self.signalIps,
                 self.signalIsps, self.signalAreas, self.sessionGroupId, self.parentChannelId));
  }
};

/// Only the packet's result code matters: kRejected, or anything else for accepted.
struct PLoginMediaProxyRes : tav::Record<PLoginMediaProxyRes> {
  static constexpr uint32_t kUri = sessionUri(804);
  static constexpr uint16_t kRejected = 559;
  static auto fields(auto& /*self*/) { return std::tie(); }
};

/// A login answer that names the port of the proxy's recorder.
struct PLoginMediaProxyRes2 : tav::Record<PLoginMediaProxyRes2, PLoginMediaProxyRes> {
  static constexpr uint32_t kUri = sessionUri(911);
  uint32_t reserved1 = 0, reserved2 = 0;
  uint16_t recorderPort = 0;
  static auto fields(auto& self) { return std::tie(self.reserved1, self.reserved2, self.recorderPort); }
};

/// A proxy's probe of a TCP link, and its answer.
struct PSignalProxyDetectPing : tav::Record<PSignalProxyDetectPing> {
  /// The key of the only entry that an answer echoes.
  static constexpr uint32_t kEchoedKey = 0;

  /// Opaque to the client: an answer returns them as they came.
  std::array<uint32_t, 4> words{};
  std::map<uint32_t, std::string> extras;

  PSignalProxyDetectPing() = default;
  PSignalProxyDetectPing(uint32_t word0, uint32_t word1, uint32_t word2, uint32_t word3)
      : words{word0, word1, word2, word3} {}

  static auto fields(auto& self) { return std::tie(self.words, self.extras); }
};

struct PMediaProxyDetectPing : PSignalProxyDetectPing {
  static constexpr uint32_t kUri = sessionUri(878);
  using PSignalProxyDetectPing::PSignalProxyDetectPing;
};

/// Echoes the probe's four words and, of its extras, only the one under kEchoedKey.
struct PMediaProxyDetectPingRes : PSignalProxyDetectPing {
  static constexpr uint32_t kUri = sessionUri(879);
  using PSignalProxyDetectPing::PSignalProxyDetectPing;
};

}  // namespace protocol::session
