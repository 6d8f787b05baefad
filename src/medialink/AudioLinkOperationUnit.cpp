/*
 * Implements the two waiting steps, opening a link and switching its modes, on one shared ending.
 * start acts on the comp, then each event goes through handleEvent to the step's onEvent, which
 * only decides whether the wait is over and whether it failed. The base then gives the comp its
 * slot or closes it, and builds the result.
 */
#include "medialink/AudioLinkOperationUnit.h"

#include "foundation/AudioLogCtrl.h"
#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkOperationRunner.h"
#include "medialink/LinkEvents.h"
#include "medialink/ProtoIPMgrEx.h"

namespace {

bool holdsSlot(AudioLinkRole role) { return role == AudioLinkRole::kMaster || role == AudioLinkRole::kSlave; }

}  // namespace

void AudioLinkOperationUnitBase::run() {
  start();
  // The runner takes ownership of the unit through the operation, which hands it over right after.
}

// The role change or the close comes before the result is built, so the operation hears of a
// finished state. If link 9 succeeds as master while link 7 holds the slot, the result carries
// linkId 7 and the master role. After a failure it carries kNoLinkId and kClosed.
std::unique_ptr<AudioLinkOperationResult> AudioLinkOperationUnitBase::handleEvent(const ETLinkEvent& event) {
  onEvent(event);
  if (!m_done) return nullptr;
  if (m_failed) {
    handleAfterFailed();
  } else {
    onSuccess();
  }
  // Without a policy the slot or close has still taken effect; only the report is left out.
  if (m_policy == LinkPolicyType::kNone) return nullptr;
  auto result = std::make_unique<AudioLinkOperationResult>();
  result->policyType = static_cast<uint32_t>(m_policy);
  result->linkId = m_replacedId;
  result->role = static_cast<uint32_t>(m_failed ? AudioLinkRole::kClosed : m_role);
  result->failed = m_failed;
  return result;
}

void AudioLinkOperationUnitBase::onSuccess() {
  AudioLinkComp* comp = m_manager.findComp(m_linkId);
  if (comp == nullptr || !holdsSlot(m_role)) return;
  const auto slot = static_cast<uint32_t>(m_role);
  // The holder must be read before updateRole, which puts this comp in its place. A comp that
  // already holds the slot displaces nobody.
  const AudioLinkComp* holder = m_manager.getRoleComp(slot);
  m_replacedId = holder != nullptr && holder != comp ? holder->getLinkId() : kNoLinkId;
  m_manager.updateRole(comp, slot);
}

void AudioLinkOperationUnitBase::handleAfterFailed() {
  AudioLinkComp* comp = m_manager.findComp(m_linkId);
  if (comp == nullptr) return;
  ASDK_LOG("handleAfterFailed to close link  ", m_linkId);
  m_manager.closeLink(comp);
}

void OpenNewLinkOperation::start() {
  // The entry's own marks: the list's order and its used list are left as they are.
  const uint32_t retries = m_ip->getRetryTimes();
  m_ip->setUsed(true);
  // Only an entry that already has retries counts another one; a count of 0 is not raised here.
  if (retries != 0) m_ip->incRetryTimes();
  AudioLinkComp* comp = m_manager.createComp(m_ip.get(), static_cast<uint32_t>(m_role));
  const uint32_t id = comp->getLinkId();
  // On a refusal m_linkId stays kNoLinkId and no login starts.
  if (!m_manager.addComp(comp)) return;
  m_linkId = id;
  comp->loginTcp();
}

// A close on either transport fails the step. Otherwise, with m_tcpEnough the first event ends the
// wait; without it TCP events are passed over until one comes from UDP.
void OpenNewLinkOperation::onEvent(const ETLinkEvent& event) {
  if (event.state == LinkState::kClosed) {
    m_done = true;
    m_failed = true;
    return;
  }
  if (m_tcpEnough || event.transport == Transport::kUdp) m_done = true;
}

void SwitchLinkOperation::start() {
  AudioLinkComp* comp = m_manager.findComp(m_linkId);
  if (comp == nullptr) return;
  // The voice switch changes the slave's mode in place: the comp keeps its slot meanwhile.
  if (m_policy != LinkPolicyType::kSingleDouble) m_manager.removeRoleOf(comp);
  for (const Transport transport : {Transport::kTcp, Transport::kUdp}) {
    const AudioLinkRoleFlags::Mask bit = AudioLinkRoleFlags::bitOf(transport);
    // m_bits picks the transports to switch, m_mask gives the mode, where a set bit means slave.
    if (hasBit(bit, m_bits)) comp->switchLink(transport, hasBit(bit, m_mask));
  }
}

// Only TCP can fail the switch. With both bits waiting, a UDP close just clears its bit, and a
// later TCP login brings m_bits to 0 and ends the step well; a TCP close ends it as failed at
// once, even while UDP is still awaited.
void SwitchLinkOperation::onEvent(const ETLinkEvent& event) {
  m_bits &= static_cast<AudioLinkRoleFlags::Mask>(~AudioLinkRoleFlags::bitOf(event.transport));
  if (event.state == LinkState::kUp) {
    m_done = m_bits == 0;
    return;
  }
  if (event.transport == Transport::kTcp) {
    m_done = true;
    m_failed = true;
    return;
  }
  m_done = m_bits == 0;
}
