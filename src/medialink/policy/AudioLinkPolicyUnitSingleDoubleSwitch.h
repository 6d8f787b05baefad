#pragma once

#include <cstdint>
#include <memory>

#include "medialink/AudioLinkPolicy.h"

class LinkPolicySite;

/// Switches voice between one proxy and both: on the server's commands, and by itself after each loss check, to
/// both when the master loses much and back when it loses little again (or to the slave as master when that one
/// loses less). The slave's UDP bit in the role flags is the switch: set for single, clear for double.
/// Task thread only.
class AudioLinkPolicyUnitSingleDoubleSwitch final : public AudioLinkPolicy {
 public:
  static constexpr uint32_t kFastFactor = 5;
  static constexpr uint32_t kSlowFactor = 1;
  /// Samples an average needs before it counts.
  static constexpr uint32_t kMinSamples = 4;
  /// Of as many consecutive high-loss checks, the first switches.
  static constexpr uint8_t kHighLossCycle = 3;

  enum class Mode : uint32_t { kNone = 0, kForcedSingle = 1, kForcedDouble = 2 };

  AudioLinkPolicyUnitSingleDoubleSwitch(AudioLinkManager& manager, LinkPolicySite& site);

  bool onOperationDone(std::unique_ptr<AudioLinkCompOperation>& next, const AudioLinkOperationResult& result) override;
  bool execute(std::unique_ptr<AudioLinkCompOperation>& next, const IProtoPacket& request) override;

  /// The value an average with weight `w` on the old value reaches from 0 after four samples of factor × 3.
  static double threshold(uint32_t factor, double w);

 private:
  bool onLossRateCheck(std::unique_ptr<AudioLinkCompOperation>& next);
  bool trySwitchToDouble(std::unique_ptr<AudioLinkCompOperation>& next);
  bool trySwitchBack(std::unique_ptr<AudioLinkCompOperation>& next);
  bool enableSingle(std::unique_ptr<AudioLinkCompOperation>& next);
  bool enableDouble(std::unique_ptr<AudioLinkCompOperation>& next);
  bool switchSlaveMode(std::unique_ptr<AudioLinkCompOperation>& next);
  void setSlaveUdpSingle(bool single);
  bool mayDecide();

  AudioLinkManager& m_manager;
  LinkPolicySite& m_site;
  const double m_slowThreshold;
  const double m_fastThreshold;
  uint8_t m_doubleCount = 0;
  Mode m_mode = Mode::kForcedSingle;
  /// A temporary double switch is under way: the bit goes back to single when this policy's next operation ends.
  bool m_temporaryDouble = false;
};
