#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "foundation/Tasks.h"
#include "medialink/AudioLinkPolicy.h"
#include "medialink/ProtoIPInfoEx.h"
#include "medialink/policy/AudioLinkPingSocket.h"
#include "protocol/Link.h"
#include "protocol/ProxyList.h"

/// Moves the channel to faster proxies that the server proposes: each candidate gets one check datagram, and five
/// seconds later, when the fastest answer beats the master's last round trip, the master and then the slave move to
/// the fastest candidates. Each run is reported once it is over.
///
/// Threads: the policy, the timer and the replies on the task thread; the send side on the pinger's send thread,
/// which shares only the round's targets, under their lock.
class AudioLinkPolicyUnitAdjustMedia final : public AudioLinkPolicy, public IAudioLinkPingRequest {
 public:
  static constexpr uint32_t kAdjustPeriodMs = 5000;

  enum class Phase : uint32_t { kMeasuring = 0, kMaster = 1, kSlave = 2, kDone = 3 };

  explicit AudioLinkPolicyUnitAdjustMedia(AudioLinkManager& manager);
  ~AudioLinkPolicyUnitAdjustMedia() override;

  bool onOperationDone(std::unique_ptr<AudioLinkCompOperation>& next, const AudioLinkOperationResult& result) override;
  bool execute(std::unique_ptr<AudioLinkCompOperation>& next, const IProtoPacket& request) override;

  bool getPingPacket(uint32_t& uri, const tav::Marshallable*& record) override;
  void onReceive(std::string_view datagram, uint32_t fromIp, uint32_t arrivedAtMs) override;
  bool hasNextTarget() override;
  bool getNextTarget(os::Endpoint& target) override;

  Phase phase() const { return m_phase; }

 private:
  void onAdjustList(const protocol::session::PAdjustMediaProxyInfo& list);
  bool nextStep(std::unique_ptr<AudioLinkCompOperation>& next);
  void onAdjustTimer();
  void report();
  void reset();
  /// The next candidate still in the list, sorted by round trip before the first move; null when none is left.
  ProtoIPInfoEx* peekCandidate();
  ProtoIPInfoEx* takeCandidate();
  ProtoIPInfoEx* candidateAt(uint32_t ip);

  AudioLinkManager& m_manager;
  Phase m_phase = Phase::kDone;
  /// In the order of the server's list until the moves sort them.
  std::vector<ProxyEntryRef> m_candidates;
  size_t m_candidateIndex = 0;
  uint32_t m_lastRtt = UINT32_MAX;
  protocol::session::PAdjustMediaProxyData m_data;
  /// The candidates that answered in this run; each got one check, so a second answer is no measurement.
  std::set<uint32_t> m_answered;
  /// Packed on the send thread alone.
  protocol::session::PMediaProxyCheck m_check;

  std::mutex m_targetsLock;  // guards the round's targets and its position
  std::vector<os::Endpoint> m_targets;
  size_t m_targetIndex = 0;

  AudioTimerTask<AudioLinkPolicyUnitAdjustMedia> m_adjustTimer;
  /// Last, so that it stops before anything it calls goes.
  AudioLinkPingSocket m_pinger;
};
