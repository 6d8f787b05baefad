/*
 * Decides when voice runs over one proxy and when over both. Server commands and the periodic loss
 * check enter through execute, which first moves the slave's UDP bit where a command or a rise to
 * double needs it and then builds an operation that replaces the slave. Whenever a method returns
 * true it has put that operation in next; on false next is left alone. A temporary double switch
 * is closed by onOperationDone, which puts the bit back to single.
 */
#include "medialink/policy/AudioLinkPolicyUnitSingleDoubleSwitch.h"

#include "foundation/AudioLogCtrl.h"
#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkOperationRunner.h"
#include "medialink/AudioLinkQuery.h"
#include "medialink/AudioLinkRoleFlags.h"
#include "medialink/policy/LinkPolicySite.h"
#include "protocol/ProxyList.h"

namespace ps = protocol::session;

namespace {

/// A factor of 1 stands for a loss of 3 in the report's unit.
constexpr double kLossPerFactor = 300.0 / 100.0;

}  // namespace

// The product telescopes to k * (1 - w^4), the closed form of four smoothing steps from 0. With
// the site's default weights, factor 5 and w 0.3 give 15 * 0.9919, about 14.88, and factor 1 and w
// 0.7 give 3 * 0.7599, about 2.28.
double AudioLinkPolicyUnitSingleDoubleSwitch::threshold(uint32_t factor, double w) {
  const double k = factor * kLossPerFactor;
  return k * (1 - w) * (1 + w + w * w + w * w * w);
}

AudioLinkPolicyUnitSingleDoubleSwitch::AudioLinkPolicyUnitSingleDoubleSwitch(AudioLinkManager& manager,
                                                                             LinkPolicySite& site)
    : AudioLinkPolicy(LinkPolicyType::kSingleDouble),
      m_manager(manager),
      m_site(site),
      m_slowThreshold(threshold(kSlowFactor, site.slowWeight())),
      m_fastThreshold(threshold(kFastFactor, site.fastWeight())) {}

bool AudioLinkPolicyUnitSingleDoubleSwitch::execute(std::unique_ptr<AudioLinkCompOperation>& next,
                                                    const IProtoPacket& request) {
  switch (request.getUri()) {
    case ps::KLossRateCheckURI:
      return onLossRateCheck(next);
    case ps::PApplyMediaDoubleRes::kUri: {
      if (request.as<ps::PApplyMediaDoubleRes>().result != ps::PApplyMediaDoubleRes::kApplied) return false;
      // Set before the operation starts, because onOperationDone looks at this flag to decide
      // whether the bit returns to single.
      m_temporaryDouble = true;
      setSlaveUdpSingle(false);
      return enableDouble(next);
    }
    case ps::PDoubleVoice::kUri: {
      if (request.as<ps::PDoubleVoice>().on) {
        setSlaveUdpSingle(false);
        const bool goOn = enableDouble(next);
        // Recorded even when no operation came of it, so that a later "off" still finds the mode
        // it has to end.
        m_mode = Mode::kForcedDouble;
        return goOn;
      }
      // An "off" counts only against its own mode: ending forced double while single is forced
      // changes nothing. It sets the bit for later slaves and starts no operation.
      if (m_mode == Mode::kForcedDouble) {
        setSlaveUdpSingle(true);
        m_mode = Mode::kNone;
      }
      return false;
    }
    case ps::PForceSingleVoice::kUri: {
      if (request.as<ps::PForceSingleVoice>().on) {
        setSlaveUdpSingle(true);
        const bool goOn = enableSingle(next);
        m_mode = Mode::kForcedSingle;
        return goOn;
      }
      if (m_mode == Mode::kForcedSingle) {
        setSlaveUdpSingle(true);
        m_mode = Mode::kNone;
      }
      return false;
    }
    default:
      return false;
  }
}

bool AudioLinkPolicyUnitSingleDoubleSwitch::onOperationDone(std::unique_ptr<AudioLinkCompOperation>& /*next*/,
                                                            const AudioLinkOperationResult& /*result*/) {
  // Slaves made from now on log in single again; the one just switched keeps its double mode.
  if (m_temporaryDouble) {
    setSlaveUdpSingle(true);
    m_temporaryDouble = false;
  }
  return false;
}

void AudioLinkPolicyUnitSingleDoubleSwitch::setSlaveUdpSingle(bool single) {
  m_manager.roleFlags().setBit(AudioLinkRole::kSlave, Transport::kUdp, single);
}

bool AudioLinkPolicyUnitSingleDoubleSwitch::switchSlaveMode(std::unique_ptr<AudioLinkCompOperation>& next) {
  AudioLinkComp* slave = m_manager.getRoleComp(kSlaveSlot);
  // Without a slave logged in over TCP there is nothing to replace, and next stays as it was.
  if (slave == nullptr || !slave->isLoggedIn(Transport::kTcp)) return false;
  next = m_manager.runner().newSwitchSlaveToSlaveOp(*slave, type());
  return true;
}

bool AudioLinkPolicyUnitSingleDoubleSwitch::enableSingle(std::unique_ptr<AudioLinkCompOperation>& next) {
  ASDK_LOG("enable force single voice");
  if (!AudioLinkQuery(m_manager).isDoubleMedia()) return false;
  return switchSlaveMode(next);
}

bool AudioLinkPolicyUnitSingleDoubleSwitch::enableDouble(std::unique_ptr<AudioLinkCompOperation>& next) {
  ASDK_LOG("enable force double voice");
  if (!AudioLinkQuery(m_manager).isSingleMedia()) return false;
  return switchSlaveMode(next);
}

bool AudioLinkPolicyUnitSingleDoubleSwitch::onLossRateCheck(std::unique_ptr<AudioLinkCompOperation>& next) {
  // Both switch attempts below use the master and slave without a null check of their own, so this
  // test must come first.
  if (m_manager.getRoleComp(kMasterSlot) == nullptr || m_manager.getRoleComp(kSlaveSlot) == nullptr) return false;
  AudioLinkQuery query(m_manager);
  if (query.isSingleMedia()) return trySwitchToDouble(next);
  if (query.isDoubleMedia()) return trySwitchBack(next);
  return false;
}

bool AudioLinkPolicyUnitSingleDoubleSwitch::mayDecide() {
  return m_site.mediaTransType() == 0 && m_site.hasAudioHandler();
}

bool AudioLinkPolicyUnitSingleDoubleSwitch::trySwitchToDouble(std::unique_ptr<AudioLinkCompOperation>& next) {
  if (!mayDecide()) return false;
  const auto rates = m_site.linkLossRates();
  const auto master = rates.find(m_manager.getRoleComp(kMasterSlot)->getLinkId());
  if (master == rates.end() || master->second.samples < kMinSamples) return false;
  bool goOn = false;
  // The fast average gives the old value less weight, so a burst of loss shows soon; the way back
  // uses the slow one.
  if (master->second.fastAverage >= m_fastThreshold) {
    if (m_doubleCount == 0) {
      ASDK_LOG("applying switch to double media");
      m_temporaryDouble = true;
      setSlaveUdpSingle(false);
      goOn = enableDouble(next);
    }
    // Counts 0, 1, 2 and then 0 again, so while voice stays single the first, fourth and seventh
    // high-loss checks try a switch and those between only count.
    m_doubleCount = static_cast<uint8_t>((m_doubleCount + 1) % kHighLossCycle);
  }
  return goOn;
}

bool AudioLinkPolicyUnitSingleDoubleSwitch::trySwitchBack(std::unique_ptr<AudioLinkCompOperation>& next) {
  if (!mayDecide()) return false;
  AudioLinkComp* slave = m_manager.getRoleComp(kSlaveSlot);
  const auto rates = m_site.linkLossRates();
  const auto master = rates.find(m_manager.getRoleComp(kMasterSlot)->getLinkId());
  const auto other = rates.find(slave->getLinkId());
  if (master == rates.end() || other == rates.end() || master->second.samples < kMinSamples ||
      other->second.samples < kMinSamples) {
    return false;
  }
  const double m = master->second.slowAverage;
  const double s = other->second.slowAverage;
  bool goOn = false;
  // The better link survives. Averages of 2 for the master and 4 for the slave drop to single; 6
  // and 2 make the slave master; 5 and 5 keep both, as neither is below the threshold of about
  // 2.28.
  if (m <= s) {
    if (m < m_slowThreshold) {
      ASDK_LOG("switch back to single media");
      goOn = enableSingle(next);
    }
  } else if (s < m_slowThreshold) {
    ASDK_LOG("switch main media proxy");
    next = m_manager.runner().newSwitchSlaveToMasterOp(*slave, type(), false);
    goOn = true;
  }
  // Starts the cycle afresh, so that the next high loss in single mode switches at once.
  m_doubleCount = 0;
  return goOn;
}
