#pragma once

#include <cstdint>
#include <map>
#include <memory>

#include "medialink/AudioLinkOperation.h"
#include "medialink/AudioLinkPolicy.h"
#include "medialink/AudioLinkRoleFlags.h"

class AudioLinkComp;
class AudioLinkManager;
class ProtoIPInfo;

/// Carries out one composite operation at a time as its links' events arrive, with the units that wait for them
/// by link id. The policies make their operations with the factories here. Task thread only.
class AudioLinkOperationRunner {
 public:
  explicit AudioLinkOperationRunner(AudioLinkManager& manager) : m_manager(manager) {}

  // The four composite operations. An entry that no share owns makes an operation that fails at its first open.

  /// A new link to `ip` becomes master; `closeDisplaced` closes the old master instead of making it slave.
  std::unique_ptr<AudioLinkCompOperation> newOpenMasterOp(ProtoIPInfo* ip, LinkPolicyType policy, bool closeDisplaced);
  std::unique_ptr<AudioLinkCompOperation> newOpenSlaveOp(ProtoIPInfo* ip, LinkPolicyType policy);
  std::unique_ptr<AudioLinkCompOperation> newSwitchSlaveToMasterOp(AudioLinkComp& comp, LinkPolicyType policy,
                                                                   bool closeDisplaced);
  std::unique_ptr<AudioLinkCompOperation> newSwitchSlaveToSlaveOp(AudioLinkComp& comp, LinkPolicyType policy);

  /// The operation becomes current and takes its first step. One that was still current (the pending queue let a
  /// new policy run) is destroyed; the units it left report to the new one.
  void start(std::unique_ptr<AudioLinkCompOperation> op);
  /// The current operation is over: it goes, and its policy hears the result.
  void finish(std::unique_ptr<AudioLinkOperationResult> result);
  /// Offers the event to the unit of its link; false when none waits for it.
  bool onLinkEvent(const ETLinkEvent& event);
  /// Replaces any unit registered under the id.
  void registerUnit(uint32_t linkId, std::unique_ptr<AudioLinkOperationUnit> unit);
  void removeUnit(uint32_t linkId);
  /// The operation and the units that wait, as a close takes them.
  struct Work {
    std::unique_ptr<AudioLinkCompOperation> current;
    std::map<uint32_t, std::unique_ptr<AudioLinkOperationUnit>> units;
  };
  /// Gives up the operation and its units without a result, as the channel closes. They go to the caller, since the
  /// close may come from inside one of them; from then on they take no further step.
  Work takeWork();
  bool isCurrent(const AudioLinkCompOperation& op) const { return m_current.get() == &op; }

  // The units. Each answers null when there is nothing to wait for.

  /// Opens a comp to a listed entry; null for an entry that has left the list.
  std::unique_ptr<AudioLinkOperationUnit> newOpenUnit(ProtoIPInfo* ip, AudioLinkRole role, bool tcpConnectedEnough,
                                                      LinkPolicyType policy);
  /// Switches the comp's transports to the modes of `mask`. A UDP link that is not logged in switches at once and
  /// is not waited for; a TCP link always is, since the comp counts as up only once TCP logged in again.
  std::unique_ptr<AudioLinkOperationUnit> newSwitchUnit(AudioLinkComp& comp, AudioLinkRole role, LinkPolicyType policy,
                                                        AudioLinkRoleFlags::Mask mask);
  /// The transports of the comp whose mode differs from the mask's: the bit of one to wait for, or (UDP only)
  /// kSwitchNow shifted by the bit for one to switch without waiting.
  static uint8_t switchBits(const AudioLinkComp& comp, AudioLinkRoleFlags::Mask mask);
  static constexpr uint8_t kSwitchNowShift = 3;

  AudioLinkManager& manager() const { return m_manager; }

 private:
  AudioLinkManager& m_manager;
  std::map<uint32_t, std::unique_ptr<AudioLinkOperationUnit>> m_units;
  std::unique_ptr<AudioLinkCompOperation> m_current;
  /// Counts the closes, so that a unit that ran through one is not registered again.
  uint32_t m_closes = 0;
};
