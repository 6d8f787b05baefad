#include "medialink/policy/AudioLinkPolicyUnitAdjustMedia.h"

#include <algorithm>

#include "foundation/AudioLogCtrl.h"
#include "foundation/SignalMsg.h"
#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkOperationRunner.h"
#include "medialink/AudioLinkQuery.h"
#include "medialink/MediaLinkSite.h"
#include "medialink/ProtoIPMgrEx.h"
#include "platform/os/Clock.h"
#include "platform/tav/Errors.h"

namespace ps = protocol::session;

namespace {

/// The master and slave when the list came: a run not reported yet.
constexpr size_t kIpsOfARun = 2;

}  // namespace

AudioLinkPolicyUnitAdjustMedia::AudioLinkPolicyUnitAdjustMedia(AudioLinkManager& manager)
    : AudioLinkPolicy(LinkPolicyType::kAdjust),
      m_manager(manager),
      m_adjustTimer(manager.site().taskThread(), false, this, &AudioLinkPolicyUnitAdjustMedia::onAdjustTimer),
      m_pinger(manager.site().taskThread()) {
  m_check.uid = manager.site().uid();
  m_check.sid = manager.site().sid();
}

AudioLinkPolicyUnitAdjustMedia::~AudioLinkPolicyUnitAdjustMedia() { m_pinger.stop(); }

bool AudioLinkPolicyUnitAdjustMedia::execute(std::unique_ptr<AudioLinkCompOperation>& next,
                                             const IProtoPacket& request) {
  switch (request.getUri()) {
    case ps::PAdjustMediaProxyInfo::kUri: {
      const auto list = request.as<ps::PAdjustMediaProxyInfo>();
      onAdjustList(list);
      AudioEventMessage_SignalMsg message;
      message.uri = request.getUri();
      message.adjustInfo = list;
      m_manager.queueSignalMsg(&message);
      return false;  // the measuring goes on meanwhile
    }
    case ps::KAdjustNextStepURI:
      return nextStep(next);
    default:
      return false;
  }
}

void AudioLinkPolicyUnitAdjustMedia::onAdjustList(const ps::PAdjustMediaProxyInfo& list) {
  m_phase = Phase::kMeasuring;
  reset();
  ProtoIPMgrEx& proxies = m_manager.proxyList();
  std::vector<os::Endpoint> targets;
  for (const ps::IpInfo& info : list.list) {
    ProtoIPInfoEx* entry = proxies.addOrFind(info.ip, info.tcpPorts, info.udpPorts);
    m_candidates.push_back(ProtoIPMgrEx::share(entry));
    m_data.candidateIps.push_back(info.ip);
    // Port 0 leaves a proxy without UDP unpinged.
    targets.push_back({info.ip, entry->getUdpPorts().empty() ? uint16_t{0} : entry->getUdpPorts().front()});
  }
  AudioLinkQuery query(m_manager);
  m_lastRtt = query.getLastRtt();
  MediaLinkSite& site = m_manager.site();
  m_data.uid = site.uid();
  m_data.sid = site.sid();
  m_data.version = site.clientVersion();
  m_data.rtts.push_back(m_lastRtt);
  m_data.ips.push_back(query.getCompIp(kMasterSlot));
  m_data.ips.push_back(query.getCompIp(kSlaveSlot));
  {
    const std::scoped_lock lock(m_targetsLock);
    m_targets = std::move(targets);
    m_targetIndex = 0;
  }
  m_pinger.start(this);
  m_pinger.kick();
  m_adjustTimer.post(kAdjustPeriodMs);
}

void AudioLinkPolicyUnitAdjustMedia::reset() {
  m_candidates.clear();
  m_candidateIndex = 0;
  m_data.rtts.clear();
  m_data.ips.clear();
  m_data.candidateIps.clear();
  m_answered.clear();
  const std::scoped_lock lock(m_targetsLock);
  m_targets.clear();
  m_targetIndex = 0;
}

bool AudioLinkPolicyUnitAdjustMedia::onOperationDone(std::unique_ptr<AudioLinkCompOperation>& next,
                                                     const AudioLinkOperationResult& result) {
  // A step that failed tries the next candidate for the same role.
  if (!result.failed) {
    if (m_phase == Phase::kMaster) {
      m_phase = Phase::kSlave;
    } else if (m_phase == Phase::kSlave) {
      m_phase = Phase::kDone;
    }
  }
  return nextStep(next);
}

bool AudioLinkPolicyUnitAdjustMedia::nextStep(std::unique_ptr<AudioLinkCompOperation>& next) {
  if (m_phase == Phase::kMeasuring) return false;
  if (m_phase == Phase::kDone) {
    report();
    return false;
  }
  ProtoIPInfoEx* candidate = takeCandidate();
  if (candidate == nullptr) {
    m_phase = Phase::kDone;
    report();
    return false;
  }
  AudioLinkOperationRunner& runner = m_manager.runner();
  next = m_phase == Phase::kMaster ? runner.newOpenMasterOp(candidate, type(), true)
                                   : runner.newOpenSlaveOp(candidate, type());
  return true;
}

void AudioLinkPolicyUnitAdjustMedia::onAdjustTimer() {
  // A move under way finishes first; its own steps go on from the operations' ends.
  if (m_phase == Phase::kMaster || m_phase == Phase::kSlave) return;
  m_phase = Phase::kMaster;
  m_candidateIndex = 0;
  const AudioLinkComp* master = m_manager.getRoleComp(kMasterSlot);
  const bool masterUp = master != nullptr && master->isLoggedIn(Transport::kTcp) && master->isLoggedIn(Transport::kUdp);
  const ProtoIPInfoEx* best = masterUp ? peekCandidate() : nullptr;
  if (best != nullptr && best->getExt(ProxyExtKey::kRtt) < m_lastRtt) {
    FakeEmptyMessage body;
    const PacketPtr request = makePacket(m_manager.site().hostPool(), ps::KAdjustNextStepURI, body);
    m_manager.handleRequest(request.get());
    return;
  }
  m_phase = Phase::kDone;
  report();
}

void AudioLinkPolicyUnitAdjustMedia::report() {
  if (m_data.ips.size() != kIpsOfARun) return;
  AudioLinkQuery query(m_manager);
  m_data.ips.push_back(query.getCompIp(kMasterSlot));
  m_data.ips.push_back(query.getCompIp(kSlaveSlot));
  m_manager.site().sendReport(ps::PAdjustMediaProxyData::kUri, m_data);
  reset();
}

ProtoIPInfoEx* AudioLinkPolicyUnitAdjustMedia::peekCandidate() {
  if (m_candidateIndex == 0 && m_phase != Phase::kMeasuring) {
    std::ranges::stable_sort(m_candidates, {},
                             [](const ProxyEntryRef& entry) { return entry->getExt(ProxyExtKey::kRtt); });
  }
  // A candidate that has left the list is passed over.
  while (m_candidateIndex < m_candidates.size() && !m_candidates[m_candidateIndex]->isListed()) ++m_candidateIndex;
  return m_candidateIndex < m_candidates.size() ? m_candidates[m_candidateIndex].get() : nullptr;
}

ProtoIPInfoEx* AudioLinkPolicyUnitAdjustMedia::takeCandidate() {
  ProtoIPInfoEx* candidate = peekCandidate();
  if (candidate != nullptr) ++m_candidateIndex;
  return candidate;
}

ProtoIPInfoEx* AudioLinkPolicyUnitAdjustMedia::candidateAt(uint32_t ip) {
  for (const ProxyEntryRef& entry : m_candidates) {
    if (entry->getIP() == ip && entry->isListed()) return entry.get();
  }
  return nullptr;
}

bool AudioLinkPolicyUnitAdjustMedia::getPingPacket(uint32_t& uri, const tav::Marshallable*& record) {
  m_check.time = os::nowMs();
  uri = ps::PMediaProxyCheck::kUri;
  record = &m_check;
  return true;
}

bool AudioLinkPolicyUnitAdjustMedia::hasNextTarget() {
  const std::scoped_lock lock(m_targetsLock);
  return m_targetIndex < m_targets.size();
}

bool AudioLinkPolicyUnitAdjustMedia::getNextTarget(os::Endpoint& target) {
  const std::scoped_lock lock(m_targetsLock);
  if (m_targetIndex >= m_targets.size()) return false;
  target = m_targets[m_targetIndex++];
  return true;
}

void AudioLinkPolicyUnitAdjustMedia::onReceive(std::string_view datagram, uint32_t fromIp, uint32_t arrivedAtMs) {
  // Only the candidates' answers measure anything, and only once each: a peer that answers on and on would grow
  // the report without end.
  ProtoIPInfoEx* entry = candidateAt(fromIp);
  if (entry == nullptr || m_answered.contains(fromIp)) return;
  const PacketPtr packet = makePacket(m_manager.site().hostPool(), datagram, kNoConnId);
  if (!packet) return;
  ps::PMediaProxyCheckRes reply;
  try {
    packet->unpack(reply);
  } catch (const tav::UnpackError&) {
    return;
  }
  m_answered.insert(fromIp);
  const uint32_t rtt = arrivedAtMs - reply.time;
  m_data.rtts.push_back(rtt);
  m_manager.proxyList().setExt(entry, ProxyExtKey::kRtt, rtt);
}
