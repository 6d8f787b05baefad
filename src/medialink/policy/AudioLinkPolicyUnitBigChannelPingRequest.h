#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "foundation/Tasks.h"
#include "medialink/policy/AudioLinkPingSocket.h"
#include "medialink/policy/LinkPolicySite.h"
#include "protocol/ProxyList.h"

class IProtoPacketPool;

/// Measures the round trip to one test address per ISP group in cycles of five minutes: six rounds of ISP tests,
/// ten seconds apart from the tenth second on, then the cycle's end is announced so that the policy asks for the
/// full proxy list.
///
/// Threads: construction, `start`, `stop`, the tick and `onReceive` on the task thread; the send side on the
/// pinger's send thread, which shares only the round's position with the task thread.
class AudioLinkPolicyUnitBigChannelPingRequest final : public IAudioLinkPingRequest {
 public:
  static constexpr uint32_t kTickMs = 1000;
  static constexpr uint32_t kCycleTicks = 300;
  static constexpr uint32_t kRoundTicks = 10;
  static constexpr uint32_t kRounds = 6;
  /// The round trip of a group whose target never answered.
  static constexpr uint32_t kNoReplyRtt = 16382;

  using RttByGroup = std::map<uint32_t, uint32_t>;

  /// `cycleDone` runs on the task thread once a cycle's rounds are over. The pool and the thread outlive this.
  AudioLinkPolicyUnitBigChannelPingRequest(IProtoTaskThread& thread, IProtoPacketPool& pool,
                                           const std::vector<LinkPolicySite::IspTestTarget>& targets, uint32_t uid,
                                           uint32_t sid, std::function<void()> cycleDone);
  AudioLinkPolicyUnitBigChannelPingRequest(const AudioLinkPolicyUnitBigChannelPingRequest&) = delete;
  AudioLinkPolicyUnitBigChannelPingRequest& operator=(const AudioLinkPolicyUnitBigChannelPingRequest&) = delete;
  ~AudioLinkPolicyUnitBigChannelPingRequest() override;

  /// Starts a cycle now, when there is a target at all.
  void start();
  /// Ends the ticks and the pings; the next `start` begins a new cycle.
  void stop();

  /// The average of each group's answers in the cycle, or kNoReplyRtt; a group named twice keeps its later target.
  RttByGroup rttByGroup() const;
  const protocol::session::PRTTStat& rttStat() const { return m_rttStat; }

  bool getPingPacket(uint32_t& uri, const tav::Marshallable*& record) override;
  void onReceive(std::string_view datagram, uint32_t fromIp, uint32_t arrivedAtMs) override;
  bool hasNextTarget() override;
  bool getNextTarget(os::Endpoint& target) override;

 private:
  void onTick();
  void resetSamples();

  IProtoPacketPool& m_pool;
  std::function<void()> m_cycleDone;
  AudioTimerTask<AudioLinkPolicyUnitBigChannelPingRequest> m_tickTimer;
  uint32_t m_tick = 0;
  uint32_t m_round = 0;
  /// Packed on the send thread alone.
  protocol::session::PIspTest m_ping;
  /// The answers; the task thread alone touches them.
  protocol::session::PRTTStat m_rttStat;
  /// The group and the address of each target, fixed at construction, so the send thread reads them freely.
  std::vector<uint32_t> m_groups;
  std::vector<uint32_t> m_targetIps;
  std::map<uint32_t, uint32_t> m_ipToIndex;
  /// The next target of the round: reset by the task thread, advanced by the send thread. A reset between a test
  /// and a take only restarts the round.
  std::atomic<uint32_t> m_targetIndex{0};
  /// Last, so that it stops before anything it calls goes.
  AudioLinkPingSocket m_pinger;
};
