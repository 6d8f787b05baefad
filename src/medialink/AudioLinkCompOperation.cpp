/*
 * Drives one composite link operation as a state machine. step() asks the subclass's nextAction()
 * what follows from the current role and link, executeOp() runs it, and the outcome leads back
 * into step() until the action is kDone, something has failed or the loop limit is reached. An
 * action that needs a unit registers it with the runner and returns; the unit's result comes back
 * in through onUnitResult(). finish() hands the outcome to the runner, which destroys the
 * operation, so a call to step() has to stay the last statement of its function.
 */
#include "medialink/AudioLinkCompOperation.h"

#include <utility>

#include "foundation/AudioLogCtrl.h"
#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkOperationRunner.h"
#include "medialink/AudioLinkOperationUnit.h"
#include "platform/tamrin/ProtoHelper.h"

namespace {

// An empty slot gives kNoLinkId, the same value that hasLink() tests for.
uint32_t linkIdOf(const AudioLinkComp* comp) { return comp != nullptr ? comp->getLinkId() : kNoLinkId; }

}  // namespace

AudioLinkBaseCompOperation::AudioLinkBaseCompOperation(AudioLinkOperationRunner& runner, AudioLinkOperationParam param,
                                                       AudioLinkRole state, uint32_t linkId)
    : m_state(state), m_runner(runner), m_param(std::move(param)), m_linkId(linkId) {}

AudioLinkManager& AudioLinkBaseCompOperation::manager() const { return m_runner.manager(); }

void AudioLinkBaseCompOperation::step() {
  // One that the runner gave up, as the channel closed under it, stops where it stands.
  if (!m_runner.isCurrent(*this)) return;
  const Action action = nextAction();
  if (action != Action::kDone && !m_failed) {
    // The count rises before the test: the first action runs at 1 and the ninth at 9, while a
    // tenth brings it to 10, fails the test and falls through to finish().
    ++m_loopCount;
    if (m_loopCount < kMaxLoops) {
      executeOp(action);
      return;
    }
  }
  // An operation that keeps alternating is stopped, and reported like any other end.
  if (m_loopCount >= kMaxLoops) ASDK_LOG("Too many nested loop level in AudioLinkBaseCompOperation:", m_loopCount);
  finish();
}

void AudioLinkBaseCompOperation::executeOp(Action action) {
  switch (action) {
    case Action::kToMaster:
      toMaster();
      return;
    case Action::kToSlave:
      toSlave();
      return;
    case Action::kClose:
      close();
      return;
    case Action::kDone:
      break;
  }
  m_failed = true;
  m_state = m_pendingRole;
  m_linkId = m_pendingId;
  step();
}

void AudioLinkBaseCompOperation::toMaster() {
  AudioLinkManager& links = manager();
  const AudioLinkComp* master = links.getRoleComp(kMasterSlot);
  // comp is null when the operation has no link yet and also when its link has left the table
  // since the last action. Either way the action below opens a new link from m_param.ip instead of
  // switching one.
  AudioLinkComp* comp = hasLink() ? links.findComp(m_linkId) : nullptr;
  // While another master is up, the new one first comes up beside it; only then does it take the slot.
  const AudioLinkRole role =
      master != nullptr && m_state != AudioLinkRole::kTempMaster ? AudioLinkRole::kTempMaster : AudioLinkRole::kMaster;
  m_pendingId = linkIdOf(master);
  m_pendingRole = AudioLinkRole::kMaster;
  // Voice must not drop: when the master carries it over UDP, the new link counts as up only with UDP too.
  const bool tcpConnectedEnough = master == nullptr || !master->isLoggedIn(Transport::kUdp);
  ASDK_LOG("executeOp TO_MASTER, createNew:", comp == nullptr, ", newLink IP:",
           comp != nullptr ? ProtoHelper::IPToString(comp->getIpInfo()->getIP()) : std::string(" None"),
           ",tcpConnectedEnough:", tcpConnectedEnough);
  // A new link is opened from the proxy entry; one that exists is switched in place, with the mask
  // the role flags now give for the role it is to take.
  std::unique_ptr<AudioLinkOperationUnit> unit =
      comp == nullptr ? m_runner.newOpenUnit(m_param.ip.get(), role, tcpConnectedEnough, m_param.policy)
                      : m_runner.newSwitchUnit(*comp, role, m_param.policy, links.roleFlags().getMask(role));
  if (runUnit(std::move(unit))) return;
  if (comp != nullptr && role == AudioLinkRole::kTempMaster) {
    // Nothing to wait for: the link is a master in the making already, and goes on to take the slot.
    m_state = AudioLinkRole::kTempMaster;
  } else {
    // The next step() then goes to finish(), whatever nextAction() answers.
    m_failed = true;
  }
  step();
}

// Works like toMaster() without the stage in between: a slave needs no link kept up beside it, and
// a newly opened one counts as up with TCP alone, hence the fixed true.
void AudioLinkBaseCompOperation::toSlave() {
  AudioLinkManager& links = manager();
  const AudioLinkComp* slave = links.getRoleComp(kSlaveSlot);
  AudioLinkComp* comp = hasLink() ? links.findComp(m_linkId) : nullptr;
  m_pendingRole = AudioLinkRole::kSlave;
  m_pendingId = linkIdOf(slave);
  ASDK_LOG("executeOp TO_SLAVE, createNew:", comp == nullptr, ", newLink IP:",
           comp != nullptr ? ProtoHelper::IPToString(comp->getIpInfo()->getIP()) : std::string(" None"));
  std::unique_ptr<AudioLinkOperationUnit> unit =
      comp == nullptr ? m_runner.newOpenUnit(m_param.ip.get(), AudioLinkRole::kSlave, true, m_param.policy)
                      : m_runner.newSwitchUnit(*comp, AudioLinkRole::kSlave, m_param.policy,
                                               links.roleFlags().getMask(AudioLinkRole::kSlave));
  if (runUnit(std::move(unit))) return;
  m_failed = true;
  step();
}

// Takes the unit over. When it returns false the unit is destroyed here and the caller must move
// the operation on itself; when it returns true the runner holds the unit and the operation waits.
bool AudioLinkBaseCompOperation::runUnit(std::unique_ptr<AudioLinkOperationUnit> unit) {
  if (!unit) return false;
  // The cast is unchecked, so whatever unit the runner makes must derive from
  // AudioLinkOperationUnitBase.
  auto& started = static_cast<AudioLinkOperationUnitBase&>(*unit);
  started.run();
  const uint32_t id = started.linkId();
  // A comp that could not join the table sends no event, so there is nothing to wait for.
  if (id == kNoLinkId || manager().findComp(id) == nullptr) return false;
  // The operation learns the id of a newly opened link here, so that its next action finds that
  // link instead of opening another.
  m_linkId = id;
  m_runner.registerUnit(id, std::move(unit));
  return true;
}

// Needs no unit: the link is closed within the call and the operation steps on at once. A link
// that is no longer in the table counts as closed too.
void AudioLinkBaseCompOperation::close() {
  ASDK_LOG("executeOp CLOSE ");
  m_pendingRole = AudioLinkRole::kClosed;
  m_pendingId = kNoLinkId;
  AudioLinkManager& links = manager();
  if (AudioLinkComp* comp = hasLink() ? links.findComp(m_linkId) : nullptr) links.closeLink(comp);
  m_state = AudioLinkRole::kClosed;
  m_linkId = kNoLinkId;
  step();
}

// Takes over the role that the unit reports. A missing result is treated as a failure and leaves
// role and link as they were.
void AudioLinkBaseCompOperation::onUnitResult(std::unique_ptr<AudioLinkOperationResult> result) {
  if (!result || result->failed) {
    m_failed = true;
  } else {
    // Say link 7 is to replace master 3. The first unit reports kTempMaster, which is not the
    // pending kMaster, so m_linkId stays 7 and the next action works on 7 again. The second
    // reports kMaster, and m_linkId becomes the id in the result.
    m_state = static_cast<AudioLinkRole>(result->role);
    // The link displaced from the role is the one the next action works on.
    if (m_state == m_pendingRole) m_pendingId = m_linkId = result->linkId;
  }
  step();
}

// Tells whether the slot now holds what was asked for: by link id for a switch, by proxy entry for
// an open.
bool AudioLinkBaseCompOperation::aimReached() {
  // An empty slot is never the aim, not even for an operation that had neither link nor entry.
  const AudioLinkComp* holder = manager().getRoleComp(static_cast<uint32_t>(m_param.role));
  if (holder == nullptr) return false;
  if (m_param.compId != kNoLinkId && holder->getLinkId() == m_param.compId) return true;
  return m_param.ip && holder->getIpInfo() == m_param.ip.get();
}

void AudioLinkBaseCompOperation::finish() {
  auto result = std::make_unique<AudioLinkOperationResult>();
  result->policyType = static_cast<uint32_t>(m_param.policy);
  result->role = static_cast<uint32_t>(m_param.role);
  // A late failure does not spoil a reached aim: if the new master holds its slot and only moving
  // the old one to slave failed, the operation still reports success.
  result->failed = m_failed && !aimReached();
  m_runner.finish(std::move(result));  // destroys this
}

// ---- The four operations ----

namespace {

AudioLinkOperationParam openParam(ProxyEntryRef ip, AudioLinkRole role, bool closeDisplaced, LinkPolicyType policy) {
  AudioLinkOperationParam param;
  param.ip = std::move(ip);
  param.role = role;
  param.closeDisplaced = closeDisplaced;
  param.policy = policy;
  return param;
}

// Leaves ip empty, so aimReached() can match this operation by link id only.
AudioLinkOperationParam switchParam(const AudioLinkComp& comp, AudioLinkRole role, bool closeDisplaced,
                                    LinkPolicyType policy) {
  AudioLinkOperationParam param;
  param.compId = comp.getLinkId();
  param.role = role;
  param.closeDisplaced = closeDisplaced;
  param.policy = policy;
  return param;
}

}  // namespace

AudioLinkOpenMasterLinkOperation::AudioLinkOpenMasterLinkOperation(AudioLinkOperationRunner& runner, ProxyEntryRef ip,
                                                                   LinkPolicyType policy, bool closeDisplaced)
    : AudioLinkBaseCompOperation(runner, openParam(std::move(ip), AudioLinkRole::kMaster, closeDisplaced, policy),
                                 AudioLinkRole::kUnknown, kNoLinkId) {}

// With both slots held and closeDisplaced false, the path is kToMaster to kTempMaster, kToMaster
// to kMaster, kToSlave for the old master and kClose for the old slave: four actions. With
// closeDisplaced true the old master is closed as the third and last.
AudioLinkBaseCompOperation::Action AudioLinkOpenMasterLinkOperation::nextAction() {
  switch (m_state) {
    case AudioLinkRole::kUnknown:
    case AudioLinkRole::kTempMaster:
      return Action::kToMaster;
    case AudioLinkRole::kMaster:
      if (hasLink()) return param().closeDisplaced ? Action::kClose : Action::kToSlave;
      return Action::kDone;
    case AudioLinkRole::kSlave:
      return hasLink() ? Action::kClose : Action::kDone;
    case AudioLinkRole::kClosed:
      break;
  }
  return Action::kDone;
}

AudioLinkOpenSlaveLinkOperation::AudioLinkOpenSlaveLinkOperation(AudioLinkOperationRunner& runner, ProxyEntryRef ip,
                                                                 LinkPolicyType policy)
    : AudioLinkBaseCompOperation(runner, openParam(std::move(ip), AudioLinkRole::kSlave, true, policy),
                                 AudioLinkRole::kUnknown, kNoLinkId) {}

AudioLinkBaseCompOperation::Action AudioLinkOpenSlaveLinkOperation::nextAction() {
  if (m_state == AudioLinkRole::kUnknown) return Action::kToSlave;
  if (m_state == AudioLinkRole::kSlave && hasLink()) return Action::kClose;
  return Action::kDone;
}

AudioLinkSwitchSlaveToMasterOperation::AudioLinkSwitchSlaveToMasterOperation(AudioLinkOperationRunner& runner,
                                                                             AudioLinkComp& comp, LinkPolicyType policy,
                                                                             bool closeDisplaced)
    : AudioLinkBaseCompOperation(runner, switchParam(comp, AudioLinkRole::kMaster, closeDisplaced, policy),
                                 AudioLinkRole::kSlave, comp.getLinkId()) {}

// kSlave is both the starting state and a possible end, told apart by hasLink(): a kSlave result
// that carries kNoLinkId ends the operation, while one that carries an id would lead to kToMaster
// again.
AudioLinkBaseCompOperation::Action AudioLinkSwitchSlaveToMasterOperation::nextAction() {
  if ((m_state == AudioLinkRole::kSlave && hasLink()) || m_state == AudioLinkRole::kTempMaster) {
    return Action::kToMaster;
  }
  if (m_state == AudioLinkRole::kMaster && hasLink()) {
    return param().closeDisplaced ? Action::kClose : Action::kToSlave;
  }
  return Action::kDone;
}

AudioLinkSwitchSlaveToSlaveOperation::AudioLinkSwitchSlaveToSlaveOperation(AudioLinkOperationRunner& runner,
                                                                           AudioLinkComp& comp, LinkPolicyType policy)
    : AudioLinkBaseCompOperation(runner, switchParam(comp, AudioLinkRole::kSlave, false, policy), AudioLinkRole::kSlave,
                                 comp.getLinkId()) {}

// Acts only while the link in hand is the one asked for and its UDP mode differs from the slave's
// mask. The TCP mode is not compared. Since the test is repeated after the unit, the operation
// ends once the mode fits.
AudioLinkBaseCompOperation::Action AudioLinkSwitchSlaveToSlaveOperation::nextAction() {
  if (m_state != AudioLinkRole::kSlave || !hasLink()) return Action::kDone;
  const AudioLinkComp* comp = manager().findComp(linkId());
  if (comp == nullptr || comp->getLinkId() != param().compId) return Action::kDone;
  const AudioLinkRoleFlags::Mask mask = manager().roleFlags().getMask(AudioLinkRole::kSlave);
  if (isCompInMode(*comp, Transport::kUdp, mask)) return Action::kDone;
  return Action::kToSlave;
}
