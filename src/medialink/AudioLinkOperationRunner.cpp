/*
 * Routes link events to the unit waiting on that link and moves the current operation on with what
 * the unit reports. An event enters through onLinkEvent; a result from the unit goes to the
 * current operation, which ends in finish, where the manager's execute passes the result to the
 * policy. These calls can lead back into the runner while a unit or operation is still on the
 * stack, so finish and onLinkEvent move the object out of the members before they call on.
 */
#include "medialink/AudioLinkOperationRunner.h"

#include <utility>

#include "foundation/AudioLogCtrl.h"
#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkCompOperation.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkOperationUnit.h"
#include "medialink/LinkEvents.h"
#include "medialink/ProtoIPMgrEx.h"

std::unique_ptr<AudioLinkCompOperation> AudioLinkOperationRunner::newOpenMasterOp(ProtoIPInfo* ip,
                                                                                  LinkPolicyType policy,
                                                                                  bool closeDisplaced) {
  return std::make_unique<AudioLinkOpenMasterLinkOperation>(*this, ProtoIPMgrEx::share(ip), policy, closeDisplaced);
}

std::unique_ptr<AudioLinkCompOperation> AudioLinkOperationRunner::newOpenSlaveOp(ProtoIPInfo* ip,
                                                                                 LinkPolicyType policy) {
  return std::make_unique<AudioLinkOpenSlaveLinkOperation>(*this, ProtoIPMgrEx::share(ip), policy);
}

std::unique_ptr<AudioLinkCompOperation> AudioLinkOperationRunner::newSwitchSlaveToMasterOp(AudioLinkComp& comp,
                                                                                           LinkPolicyType policy,
                                                                                           bool closeDisplaced) {
  return std::make_unique<AudioLinkSwitchSlaveToMasterOperation>(*this, comp, policy, closeDisplaced);
}

std::unique_ptr<AudioLinkCompOperation> AudioLinkOperationRunner::newSwitchSlaveToSlaveOp(AudioLinkComp& comp,
                                                                                          LinkPolicyType policy) {
  ASDK_LOG("Created slavetoslave operation, policy:", static_cast<uint32_t>(policy));
  return std::make_unique<AudioLinkSwitchSlaveToSlaveOperation>(*this, comp, policy);
}

void AudioLinkOperationRunner::start(std::unique_ptr<AudioLinkCompOperation> op) {
  if (m_current) ASDK_LOG("AudioLinkOperationRunner::start: an operation still running is dropped");
  // The old one goes after the new one is in place, so that nothing it does on the way reaches it again.
  const std::unique_ptr<AudioLinkCompOperation> old = std::exchange(m_current, std::move(op));
  // The step may finish the operation at once, which empties m_current, so nothing here reads it
  // afterwards. A dropped operation is destroyed only on return, after this step.
  if (m_current) m_current->step();
}

void AudioLinkOperationRunner::finish(std::unique_ptr<AudioLinkOperationResult> result) {
  // The operation is usually on the stack here, having called this itself. The local keeps it
  // alive until execute returns, while m_current is already null and free for the policy's next
  // operation. Once this returns the operation is gone and must not touch its members.
  const std::unique_ptr<AudioLinkCompOperation> done = std::move(m_current);
  // Read ahead of the call: the order in which arguments are evaluated is not fixed, so release()
  // could empty the pointer before policyType is read.
  const uint32_t policy = result->policyType;
  m_manager.execute(policy, result.release());
}

bool AudioLinkOperationRunner::onLinkEvent(const ETLinkEvent& event) {
  const auto found = m_units.find(event.linkId);
  if (found == m_units.end()) return false;
  // The unit is out of the table while it runs, so that whatever it starts may register another under its id.
  std::unique_ptr<AudioLinkOperationUnit> unit = std::move(found->second);
  m_units.erase(found);
  // takeWork raises the count, so a difference after handleEvent means that a close ran inside it.
  // With 4 before and 5 after, the unit is not put back and its result is dropped, yet the event
  // still counts as taken.
  const uint32_t closes = m_closes;
  std::unique_ptr<AudioLinkOperationResult> result = unit->handleEvent(event);
  // The host may have closed the channel meanwhile: then the unit has nobody to report to.
  if (closes != m_closes) return true;
  // A unit registered under this id meanwhile stays: try_emplace does not overwrite it, and the
  // older unit dies with this call.
  if (!unit->isDone()) m_units.try_emplace(event.linkId, std::move(unit));
  if (result && m_current) m_current->onUnitResult(std::move(result));
  return true;
}

void AudioLinkOperationRunner::registerUnit(uint32_t linkId, std::unique_ptr<AudioLinkOperationUnit> unit) {
  m_units[linkId] = std::move(unit);
}

void AudioLinkOperationRunner::removeUnit(uint32_t linkId) { m_units.erase(linkId); }

AudioLinkOperationRunner::Work AudioLinkOperationRunner::takeWork() {
  ++m_closes;
  // The exchange leaves m_units empty for certain, which a plain move from a map does not promise.
  return Work{std::move(m_current), std::exchange(m_units, {})};
}

std::unique_ptr<AudioLinkOperationUnit> AudioLinkOperationRunner::newOpenUnit(ProtoIPInfo* ip, AudioLinkRole role,
                                                                              bool tcpConnectedEnough,
                                                                              LinkPolicyType policy) {
  ProxyEntryRef entry = ProtoIPMgrEx::share(ip);
  // An entry that left the list has nobody to hand it out again; opening it would keep a proxy the server dropped.
  if (!entry || !entry->isListed()) return nullptr;
  return std::make_unique<OpenNewLinkOperation>(m_manager, policy, role, std::move(entry), tcpConnectedEnough);
}

// A TCP link in TCP slave mode and a UDP link that is not logged in, both against a master mask,
// give kTcpBit | (kUdpBit << 3). newSwitchUnit then switches UDP itself, clears that shifted bit
// and leaves kTcpBit for the unit to wait on.
uint8_t AudioLinkOperationRunner::switchBits(const AudioLinkComp& comp, AudioLinkRoleFlags::Mask mask) {
  uint8_t bits = 0;
  if (!isCompInMode(comp, Transport::kTcp, mask)) bits |= AudioLinkRoleFlags::kTcpBit;
  if (!isCompInMode(comp, Transport::kUdp, mask)) {
    bits |= comp.isLoggedIn(Transport::kUdp) ? AudioLinkRoleFlags::kUdpBit
                                             : static_cast<uint8_t>(AudioLinkRoleFlags::kUdpBit << kSwitchNowShift);
  }
  return bits;
}

std::unique_ptr<AudioLinkOperationUnit> AudioLinkOperationRunner::newSwitchUnit(AudioLinkComp& comp, AudioLinkRole role,
                                                                                LinkPolicyType policy,
                                                                                AudioLinkRoleFlags::Mask mask) {
  uint8_t bits = switchBits(comp, mask);
  constexpr uint8_t kUdpNow = AudioLinkRoleFlags::kUdpBit << kSwitchNowShift;
  if ((bits & kUdpNow) != 0) {
    // Its next login takes the new mode; nothing comes back to wait for.
    comp.switchLink(Transport::kUdp, hasBit(AudioLinkRoleFlags::kUdpBit, mask));
    bits &= static_cast<uint8_t>(~kUdpNow);
  }
  // Either the modes matched already or only an idle UDP link had to change.
  if (bits == 0) return nullptr;
  return std::make_unique<SwitchLinkOperation>(m_manager, policy, role, comp.getLinkId(), bits, mask);
}
