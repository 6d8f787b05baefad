#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class AudioLinkBase;
class Voxtra;

/// Who the user is, as every link record but the logins carries it; read afresh for every record.
struct LinkIdentity {
  uint32_t uid = 0, sid = 0, pid = 0, loginStamp = 0;
};

/// Who the user is, as the logins carry it; read afresh for every login.
struct LinkLoginFields {
  uint32_t uid = 0, sid = 0, pid = 0, loginStamp = 0;
  std::string cookie, ticket, clientVersion;
  uint32_t ispType = 0, areaType = 0;
  /// One entry per signalling link, the three in the same order.
  std::vector<uint32_t> signalIps, signalIsps, signalAreas;
  uint32_t sessionGroupId = 0, parentChannelId = 0;
};

/// Builds the records that a link says to its proxy (logins, checks, pings, leaving, measured round trips) from the
/// user's fields of the moment, and sends them on the link given.
///
/// Threads: the caller's; the keep-alive timers call it on the task thread, the login results on the link's network
/// thread. It keeps no state, so the field source must be safe to call from any thread.
class AudioLinkLoginHelper {
 public:
  /// Reads the channel's user and data center.
  explicit AudioLinkLoginHelper(Voxtra* owner);
  /// One source for every record: the records other than the logins take its uid, sid, pid and login stamp.
  explicit AudioLinkLoginHelper(std::function<LinkLoginFields()> fields);
  /// The logins read `fields`; the keep-alives, checks, leaves and round trips only `identity`, which sends them
  /// without reading the tables for what they do not carry.
  AudioLinkLoginHelper(std::function<LinkLoginFields()> fields, std::function<LinkIdentity()> identity);

  void sendPing(AudioLinkBase& link);
  void sendCheck(AudioLinkBase& link);
  void sendRealRtt(AudioLinkBase& link, uint32_t rtt, uint32_t proxyRtt);
  void loginCheck(AudioLinkBase& link);
  void checkUdp(AudioLinkBase& link);
  void leave(AudioLinkBase& link);
  void leaveUdp(AudioLinkBase& link);
  void loginMediaTcpProxy(AudioLinkBase& link);
  void loginMediaUdpProxy(AudioLinkBase& link);

 private:
  std::function<LinkLoginFields()> m_fields;
  std::function<LinkIdentity()> m_identity;
};
