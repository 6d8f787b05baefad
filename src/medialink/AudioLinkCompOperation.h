#pragma once

#include <cstdint>
#include <memory>

#include "medialink/AudioLinkOperation.h"
#include "medialink/AudioLinkPolicy.h"
#include "medialink/AudioLinkRoleFlags.h"
#include "medialink/ProtoIPInfoEx.h"

class AudioLinkComp;
class AudioLinkManager;
class AudioLinkOperationRunner;

/// What a composite operation is asked to do.
struct AudioLinkOperationParam {
  /// The proxy to open, or null.
  ProxyEntryRef ip;
  /// The comp to work on, by link id; kNoLinkId for none.
  uint32_t compId = kNoLinkId;
  /// MASTER or SLAVE: the slot the operation fills.
  AudioLinkRole role = AudioLinkRole::kMaster;
  /// Whether the link that loses the master slot is closed rather than made slave.
  bool closeDisplaced = false;
  LinkPolicyType policy = LinkPolicyType::kNone;
};

/// Moves one link through its roles in at most nine actions: to master (by way of a master in the making while
/// another master is up), to slave, or closed. Each action that waits for the network is a unit; the runner hands
/// the unit's result back through `onUnitResult`. Finishing hands the outcome to the runner, which destroys the
/// operation: nothing of it may be touched after a call that can finish it. Task thread only.
class AudioLinkBaseCompOperation : public AudioLinkCompOperation {
 public:
  enum class Action : uint32_t { kToMaster = 0, kToSlave = 1, kClose = 2, kDone = 3 };
  static constexpr int32_t kMaxLoops = 10;

  void step() final;
  void onUnitResult(std::unique_ptr<AudioLinkOperationResult> result) final;

  AudioLinkRole state() const { return m_state; }
  uint32_t linkId() const { return m_linkId; }
  const AudioLinkOperationParam& param() const { return m_param; }

 protected:
  AudioLinkBaseCompOperation(AudioLinkOperationRunner& runner, AudioLinkOperationParam param, AudioLinkRole state,
                             uint32_t linkId);

  virtual Action nextAction() = 0;
  bool hasLink() const { return m_linkId != kNoLinkId; }
  AudioLinkManager& manager() const;

  AudioLinkRole m_state;

 private:
  void executeOp(Action action);
  void toMaster();
  void toSlave();
  void close();
  /// Runs a unit the action made; false when there is none to wait for.
  bool runUnit(std::unique_ptr<AudioLinkOperationUnit> unit);
  void finish();
  bool aimReached();

  AudioLinkOperationRunner& m_runner;
  const AudioLinkOperationParam m_param;
  AudioLinkRole m_pendingRole = AudioLinkRole::kUnknown;
  uint32_t m_pendingId = kNoLinkId;
  uint32_t m_linkId;
  bool m_failed = false;
  int32_t m_loopCount = 0;
};

/// A new link to a proxy becomes master; the old master becomes slave or is closed, and a displaced slave closes.
class AudioLinkOpenMasterLinkOperation final : public AudioLinkBaseCompOperation {
 public:
  AudioLinkOpenMasterLinkOperation(AudioLinkOperationRunner& runner, ProxyEntryRef ip, LinkPolicyType policy,
                                   bool closeDisplaced);

 private:
  Action nextAction() override;
};

/// A new link to a proxy becomes slave; the old slave closes.
class AudioLinkOpenSlaveLinkOperation final : public AudioLinkBaseCompOperation {
 public:
  AudioLinkOpenSlaveLinkOperation(AudioLinkOperationRunner& runner, ProxyEntryRef ip, LinkPolicyType policy);

 private:
  Action nextAction() override;
};

/// The slave becomes master; the old master becomes slave or is closed.
class AudioLinkSwitchSlaveToMasterOperation final : public AudioLinkBaseCompOperation {
 public:
  AudioLinkSwitchSlaveToMasterOperation(AudioLinkOperationRunner& runner, AudioLinkComp& comp, LinkPolicyType policy,
                                        bool closeDisplaced);

 private:
  Action nextAction() override;
};

/// The slave stays slave and takes the UDP mode that the slave's mask now gives it.
class AudioLinkSwitchSlaveToSlaveOperation final : public AudioLinkBaseCompOperation {
 public:
  AudioLinkSwitchSlaveToSlaveOperation(AudioLinkOperationRunner& runner, AudioLinkComp& comp, LinkPolicyType policy);

 private:
  Action nextAction() override;
};
