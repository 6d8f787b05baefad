#pragma once

#include <cstdint>
#include <memory>

#include "medialink/AudioLinkPolicy.h"
#include "medialink/ProtoIPMgrEx.h"

/// Makes the channel use the server's forced proxies in their order: the first that can be had as master, the next
/// as slave. Each forced list starts afresh. Task thread only.
class AudioLinkPolicyUnitForceMedia final : public AudioLinkPolicy {
 public:
  enum class Phase : uint32_t { kMaster = 0, kSlave = 1, kDone = 2 };

  explicit AudioLinkPolicyUnitForceMedia(AudioLinkManager& manager)
      : AudioLinkPolicy(LinkPolicyType::kForce), m_manager(manager) {}

  bool onOperationDone(std::unique_ptr<AudioLinkCompOperation>& next, const AudioLinkOperationResult& result) override;
  bool execute(std::unique_ptr<AudioLinkCompOperation>& next, const IProtoPacket& request) override;

 private:
  bool nextStep(std::unique_ptr<AudioLinkCompOperation>& next);

  AudioLinkManager& m_manager;
  Phase m_phase = Phase::kDone;
  /// Meets each forced entry once, even as entries leave the list.
  ProtoIPMgrEx::Walk m_walk;
};
