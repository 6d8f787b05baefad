#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/AudioEventMessage.h"
#include "foundation/Tasks.h"
#include "medialink/AudioLinkRoleFlags.h"
#include "medialink/ProtoIPInfoEx.h"

class AudioLinkBase;
class AudioLinkManager;
class AudioLinkTcp;
class AudioLinkUdp;
class IProtoPacket;
class ProtoIPInfo;

namespace protocol {
class IProxy;
}

/// The channel's connection to one media proxy: a TCP and a UDP link to the same entry, the role the manager gave
/// the pair, whether media may use UDP at all, and the schedule of UDP retries. It reports every login and close of
/// its links to the manager as link events.
///
/// Threads: made, controlled and destroyed on the task thread; `send` and the queries run anywhere (the manager
/// sends under its reader lock).
class AudioLinkComp {
 public:
  static constexpr uint32_t kUdpRetryDelayMs = 60000;

  /// Holds the entry in use for as long as the comp lives.
  AudioLinkComp(AudioLinkManager& manager, ProtoIPInfo* ip, uint32_t linkId, bool tcpSlave, bool udpSlave);
  ~AudioLinkComp();
  AudioLinkComp(const AudioLinkComp&) = delete;
  AudioLinkComp& operator=(const AudioLinkComp&) = delete;

  AudioLinkBase* getLink(Transport transport) const;
  AudioLinkTcp& tcp() const { return *m_tcp; }
  AudioLinkUdp& udp() const { return *m_udp; }
  bool isLoggedIn(Transport transport) const;
  /// Whether that link's mode is slave (true) or master (false).
  bool isInMode(Transport transport, bool slave) const;
  bool isForceTcp() const { return m_forceTcp.load(std::memory_order_relaxed); }
  void setForceTcp(bool force) { m_forceTcp = force; }
  uint32_t getLinkId() const { return m_linkId; }
  ProtoIPInfo* getIpInfo() const { return m_ipInfo; }
  AudioLinkRole getRole() const { return m_role.load(std::memory_order_relaxed); }
  AudioLinkManager& manager() const { return m_manager; }
  void send(const IProtoPacket& packet, Transport transport);

  bool loginTcp();
  bool loginUdp();
  void scheduleUdpRetry();
  void switchLink(Transport transport, bool slave);
  void setRole(AudioLinkRole role);
  void setProxy(protocol::IProxy* proxy);
  /// Leaves the proxy and closes both links; their callbacks have ended when it returns.
  void close();

  // From the links, on the task thread.
  void onProtoConnected(Transport transport);
  void onClosed(Transport transport);
  void onTcpLinkConnected();

 private:
  void onUdpRetryTimer();
  void stopUdpRetry();
  void postLinkEvent(Transport transport, LinkState state);
  void updateDescription();
  template <class... Items>
  void log(const Items&... items) const;

  AudioLinkManager& m_manager;
  ProtoIPInfoEx::Lease m_lease;
  ProtoIPInfo* m_ipInfo;
  const uint32_t m_linkId;
  std::unique_ptr<AudioLinkTcp> m_tcp;
  std::unique_ptr<AudioLinkUdp> m_udp;
  std::atomic<bool> m_forceTcp{false};
  AudioTimerTask<AudioLinkComp> m_udpRetryTask;
  uint32_t m_udpRetryCount = 0;
  uint32_t m_udpRetryDue = 0;  // 0 while no retry is pending
  std::atomic<AudioLinkRole> m_role{AudioLinkRole::kUnknown};
  std::string m_description;  // Task thread.
};
