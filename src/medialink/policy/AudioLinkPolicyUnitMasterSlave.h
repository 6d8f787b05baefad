#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "foundation/Tasks.h"
#include "medialink/AudioLinkPolicy.h"

class LinkPolicySite;
class ProtoIPInfoEx;

namespace protocol::session {
struct IpInfo;
enum class ProxyListResult : uint8_t;
}  // namespace protocol::session

/// Keeps a master and a slave up from the server's proxy lists: promotes the slave when the master goes, restarts
/// UDP links that fell, drops proxies that the server or a proxy rejects, and asks for new ones when none is left,
/// no more than once in three seconds and no sooner than the server asked. Every other policy hands back to it.
/// Task thread only.
class AudioLinkPolicyUnitMasterSlave final : public AudioLinkPolicy {
 public:
  static constexpr uint32_t kRefetchWaitMs = 5000;
  static constexpr uint32_t kMinRequestSpacingMs = 3000;
  static constexpr uint32_t kMaxServerWaitS = 60;
  static constexpr uint32_t kReportEveryRequests = 5;
  /// Entries that the search for an unused proxy looks at.
  static constexpr int kUnusedScan = 23;

  AudioLinkPolicyUnitMasterSlave(AudioLinkManager& manager, LinkPolicySite& site);
  ~AudioLinkPolicyUnitMasterSlave() override;

  bool onOperationDone(std::unique_ptr<AudioLinkCompOperation>& next, const AudioLinkOperationResult& result) override;
  bool execute(std::unique_ptr<AudioLinkCompOperation>& next, const IProtoPacket& request) override;

  /// The wait for a refetch that a server's wait request of `waitSeconds` and a spread of 0 to 10 give.
  static uint32_t serverWaitMs(uint16_t waitSeconds, uint32_t spread);
  /// The spread of seconds that a draw of `LinkPolicySite::randomDraw` gives: tenths of its range, 10 only for the
  /// largest draw.
  static uint32_t spreadOf(uint32_t draw);

 private:
  bool handleRxMediaProxyList(protocol::session::ProxyListResult resCode, uint16_t waitSeconds,
                              const std::vector<protocol::session::IpInfo>& list, uint32_t sGroupId);
  bool getNextOperation(std::unique_ptr<AudioLinkCompOperation>& next);
  bool onProxyUpdate(std::unique_ptr<AudioLinkCompOperation>& next, const IProtoPacket& request);
  bool onReconnect(std::unique_ptr<AudioLinkCompOperation>& next);
  bool onRejected(std::unique_ptr<AudioLinkCompOperation>& next, const IProtoPacket& request);
  /// The first entry of that address in the list's order, whatever its ports; null when none.
  ProtoIPInfoEx* firstEntryOf(uint32_t ip);
  /// Closes the link that uses the entry, if any, and takes the proxy out of the list.
  void dropProxy(ProtoIPInfoEx& entry);
  void requestMediaProxy();
  void sendRequest();
  void onRefetchTimer();

  AudioLinkManager& m_manager;
  LinkPolicySite& m_site;
  AudioTimerTask<AudioLinkPolicyUnitMasterSlave> m_refetchTimer;
  bool m_waiting = false;
  uint32_t m_refetchWait = kRefetchWaitMs;
  bool m_listReceived = false;
  uint32_t m_lastRequestTime = 0;
  bool m_requestedBefore = false;
  uint32_t m_requestCount = 0;
  /// The server's reconnect emptied the list on purpose: until its next list, an empty list asks for proxies rather
  /// than telling the host that none is left.
  bool m_refillAfterReconnect = false;
};
