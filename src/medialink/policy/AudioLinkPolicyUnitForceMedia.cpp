/*
 * Works through the server's forced proxies in order, first for the master role and then for the
 * slave. execute rebuilds the order in the proxy list and restarts the walk; nextStep then takes
 * one entry at a time and proposes an operation, and onOperationDone moves the phase on before the
 * next step.
 */
#include "medialink/policy/AudioLinkPolicyUnitForceMedia.h"

#include "foundation/AudioLogCtrl.h"
#include "foundation/SignalMsg.h"
#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkOperationRunner.h"
#include "protocol/ProxyList.h"

namespace ps = protocol::session;

bool AudioLinkPolicyUnitForceMedia::execute(std::unique_ptr<AudioLinkCompOperation>& next,
                                            const IProtoPacket& request) {
  if (request.getUri() != ps::PForceConnectMediaProxy::kUri) return false;
  const auto forced = request.as<ps::PForceConnectMediaProxy>();
  m_phase = Phase::kMaster;
  m_walk.restart();
  ProtoIPMgrEx& list = m_manager.proxyList();
  // Old entries and old positions are cleared before the new ones are set, so that two forced
  // lists do not mix in one order.
  list.purgeUnused();
  list.eraseExtAll(ProxyExtKey::kForcedOrder);
  uint32_t position = 0;
  for (const ps::IpInfo& info : forced.list) {
    ASDK_LOG("Force IP ", LogIp{info.ip});
    list.setExt(list.addOrFind(info.ip, info.tcpPorts, info.udpPorts), ProxyExtKey::kForcedOrder, position++);
  }
  AudioEventMessage_SignalMsg message;
  message.uri = request.getUri();
  message.forceInfo = forced;
  m_manager.queueSignalMsg(&message);
  return nextStep(next);
}

bool AudioLinkPolicyUnitForceMedia::onOperationDone(std::unique_ptr<AudioLinkCompOperation>& next,
                                                    const AudioLinkOperationResult& result) {
  // A step that failed tries the next entry for the same role.
  if (!result.failed && m_phase != Phase::kDone) m_phase = static_cast<Phase>(static_cast<uint32_t>(m_phase) + 1);
  return nextStep(next);
}

// Each call uses up one entry of the walk, and running out of entries ends the work whatever the
// phase.
bool AudioLinkPolicyUnitForceMedia::nextStep(std::unique_ptr<AudioLinkCompOperation>& next) {
  ProtoIPMgrEx& list = m_manager.proxyList();
  ProtoIPInfoEx* entry = m_walk.next(list);
  if (entry == nullptr) {
    m_phase = Phase::kDone;
    return false;
  }
  AudioLinkOperationRunner& runner = m_manager.runner();
  switch (m_phase) {
    case Phase::kMaster: {
      AudioLinkComp* comp = m_manager.findCompByIpInfo(entry);
      AudioLinkComp* master = m_manager.getRoleComp(kMasterSlot);
      if (comp == nullptr) {
        // Keep the old master as the slave when it is the next one wanted.
        const ProtoIPInfoEx* following = m_walk.peek(list);
        // Peeking leaves the entry for the slave step. With A and B forced and B the present
        // master, B is what follows A; if it is the slave once A is open, the next step finds it
        // in place and finishes.
        const bool keepMaster = master != nullptr && following != nullptr && following == master->getIpInfo();
        next = runner.newOpenMasterOp(entry, type(), !keepMaster);
        return true;
      }
      if (comp == master) {
        // The wanted master is already there, so this entry is spent and the next one is tried as
        // slave. The call nests once at most, since the slave phase does not recurse.
        m_phase = Phase::kSlave;
        return nextStep(next);
      }
      // The entry already has a link outside the master role, so the link is promoted instead of
      // opening a second one to the same proxy.
      next = runner.newSwitchSlaveToMasterOp(*comp, type(), false);
      return true;
    }
    case Phase::kSlave: {
      const AudioLinkComp* slave = m_manager.getRoleComp(kSlaveSlot);
      if (slave != nullptr && slave->getIpInfo() == entry) {
        m_phase = Phase::kDone;
        return false;
      }
      next = runner.newOpenSlaveOp(entry, type());
      return true;
    }
    case Phase::kDone:
      break;
  }
  return false;
}
