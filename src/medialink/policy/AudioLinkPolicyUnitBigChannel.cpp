/*
 * Proposes faster proxies for the master and slave roles, judged by the round trip measured for
 * each proxy's group. A non-zero parameter starts the ping request; when its rounds are over,
 * requestAllProxies keeps the averages and asks for the full list, and the answer passes through
 * onAllProxies to decide, which proposes at most one operation. The end of an operation leads back
 * to decide, where m_walk goes on from the last proposal. m_status gates this path: a list counts
 * only after a request, and decide acts only on a received list. m_stat holds one list's figures
 * until the next list sends them.
 */
#include "medialink/policy/AudioLinkPolicyUnitBigChannel.h"

#include "audiosdk/SessRequest.h"
#include "foundation/AudioLogCtrl.h"
#include "foundation/SignalMsg.h"
#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkOperationRunner.h"
#include "medialink/MediaLinkSite.h"
#include "medialink/policy/LinkPolicySite.h"
#include "platform/os/Clock.h"

namespace ps = protocol::session;

namespace {

// Stands for an address or a round trip that is not there. Being the largest value, it makes an
// unmeasured candidate lose in isBetter.
constexpr uint32_t kMissing = UINT32_MAX;
// onAllProxies fills four places: master, slave, the first entry and the first one of another
// group. sendChosenStat adds the two roles as they are by then, which makes six.
constexpr size_t kFilledIps = 4;
constexpr size_t kStatRoom = 6;

uint32_t rttOf(const ProtoIPInfo* entry) {
  const auto* ex = dynamic_cast<const ProtoIPInfoEx*>(entry);
  return ex != nullptr ? ex->getExt(ProxyExtKey::kRtt) : kMissing;
}

const ProtoIPInfo* entryOf(const AudioLinkComp* comp) { return comp != nullptr ? comp->getIpInfo() : nullptr; }

// Adds to both arrays even for a null entry, so that each position keeps its meaning and the two
// stay in step.
void append(ps::PMediaChosenStat3& stat, const ProtoIPInfo* entry) {
  stat.ips.push_back(entry != nullptr ? entry->getIP() : kMissing);
  stat.rtts.push_back(rttOf(entry));
}

}  // namespace

AudioLinkPolicyUnitBigChannel::AudioLinkPolicyUnitBigChannel(AudioLinkManager& manager, LinkPolicySite& site)
    : AudioLinkPolicy(LinkPolicyType::kBigChannel),
      m_manager(manager),
      m_site(site),
      m_createdTime(static_cast<uint32_t>(os::nowSeconds())) {
  MediaLinkSite& links = manager.site();
  m_stat.uid = links.uid();
  m_stat.sid = links.sid();
  m_stat.version = links.clientVersion();
  // The callback uses this, so the ping request must not outlive the policy. As the last member it
  // is destroyed first, and its ticks stop while the members that requestAllProxies uses still
  // exist.
  m_pingRequest = std::make_unique<AudioLinkPolicyUnitBigChannelPingRequest>(
      links.taskThread(), links.hostPool(), site.ispTestTargets(), links.uid(), links.sid(),
      [this] { requestAllProxies(); });
}

AudioLinkPolicyUnitBigChannel::~AudioLinkPolicyUnitBigChannel() = default;

// Bits 8 to 15 hold the percentage, bits 16 to 23 the minimum round trip. For example, 0x00641E00
// gives 0x1E = 30 per cent and 0x64 = 100.
AudioLinkPolicyUnitBigChannel::Thresholds AudioLinkPolicyUnitBigChannel::thresholdsOf(uint32_t param) {
  return {static_cast<uint8_t>((param >> 8) & 0xFF), static_cast<uint16_t>((param >> 16) & 0xFF)};
}

// With thresholds of 30 per cent and 100, going from 200 to 120 saves 80 * 100 / 200 = 40 and
// passes; going from 200 to 150 saves 25 and does not. The first test also keeps a zero out of the
// divisor. For an unmeasured current proxy the wrapped product divides to 0, so no candidate beats
// it.
bool AudioLinkPolicyUnitBigChannel::isBetter(const ProtoIPInfo* current, const ProtoIPInfo* candidate,
                                             Thresholds thresholds) {
  const uint32_t c = rttOf(current);
  const uint32_t d = rttOf(candidate);
  // Wraps for an unmeasured current proxy, as the servers' own figures do.
  return c > thresholds.minRtt && c > d && (c - d) * 100u / c > thresholds.percent;
}

bool AudioLinkPolicyUnitBigChannel::execute(std::unique_ptr<AudioLinkCompOperation>& next,
                                            const IProtoPacket& request) {
  switch (request.getUri()) {
    case ps::KSetBigChannelParamURI: {
      // The value is read from the site; the packet is just the signal to do so. A change between
      // two non-zero values leaves the cycle running, and the old thresholds hold until the next
      // list.
      const uint32_t param = m_site.bigChannelParam();
      ASDK_LOG("set select proxy by rtt param : ", param, ", status: ", static_cast<uint32_t>(m_status));
      if (param == 0 && m_status != Status::kOff) {
        m_status = Status::kOff;
        m_pingRequest->stop();
      } else if (param != 0 && m_status == Status::kOff) {
        m_status = Status::kPinging;
        m_pingRequest->start();
      }
      m_pendingParam = param;
      return false;
    }
    case ps::PGetAllMediaProxyInfoRes::kUri: {
      ASDK_LOG("recv all media proxy addr info, switch phase", static_cast<uint32_t>(m_status));
      // Drops an answer that is not awaited, such as one that comes after the parameter went to 0,
      // or a second answer to one request.
      if (m_status != Status::kListRequested) return false;
      const auto all = request.as<ps::PGetAllMediaProxyInfoRes>();
      m_status = Status::kListReceived;
      onAllProxies(all);
      const bool goOn = decide(next);
      AudioEventMessage_SignalMsg message;
      message.uri = request.getUri();
      message.allProxiesCount = static_cast<uint32_t>(all.list.size());
      m_manager.queueSignalMsg(&message);
      return goOn;
    }
    default:
      return false;
  }
}

// The result can be ignored because decide has already passed a candidate it opened, so one that
// failed is not proposed again from the same list.
bool AudioLinkPolicyUnitBigChannel::onOperationDone(std::unique_ptr<AudioLinkCompOperation>& next,
                                                    const AudioLinkOperationResult& /*result*/) {
  return decide(next);
}

void AudioLinkPolicyUnitBigChannel::requestAllProxies() {
  m_status = Status::kListRequested;
  // Copied now, because the ping request clears its samples when its next cycle begins.
  m_rttByGroup = m_pingRequest->rttByGroup();
  ASDK_LOG("get all media proxy addr info");
  MediaLinkSite& site = m_manager.site();
  ps::PGetAllMediaProxyInfo request;
  request.uid = site.uid();
  ps::SessRequestSend send;
  send.uri = ps::PGetAllMediaProxyInfo::kUri;
  send.record = &request;
  site.hostRequest(send);
}

void AudioLinkPolicyUnitBigChannel::onAllProxies(const ps::PGetAllMediaProxyInfoRes& all) {
  // Has to come first: the report describes the previous list and the parameter it was judged by,
  // and both are replaced below.
  sendChosenStat();
  if (m_pendingParam != 0) {
    m_thresholds = thresholdsOf(m_pendingParam);
    m_stat.param = m_pendingParam;
    m_pendingParam = 0;
  }

  // Marked means named by the last full list.
  ProtoIPMgrEx& list = m_manager.proxyList();
  m_walk.restart();
  list.clearFlags();
  for (const ps::MediaProxyInfo& proxy : all.list) {
    if (proxy.rank == ps::MediaProxyInfo::kSkippedRank) continue;
    ProtoIPInfoEx* entry = list.addOrFind(proxy.ip, proxy.tcpPorts, proxy.udpPorts);
    entry->setGroup(proxy.groupKey);
    entry->setAreaType(proxy.areaType);
    const auto rtt = m_rttByGroup.find(proxy.groupKey);
    // A proxy takes the round trip of its group. A group without a test target gets kMissing and
    // cannot win, while a target that did not answer has already been given kNoReplyRtt.
    list.setExt(entry, ProxyExtKey::kRtt, rtt != m_rttByGroup.end() ? rtt->second : kMissing);
    list.setExt(entry, ProxyExtKey::kRank, proxy.rank);
    entry->setFlag(true);
  }
  list.purgeUnflagged();

  m_stat.rtts.clear();
  m_stat.ips.clear();
  m_stat.rtts.reserve(kStatRoom);
  m_stat.ips.reserve(kStatRoom);
  // Later reports carry 0 here; sendChosenStat puts in the creation time once.
  m_stat.startTime = 0;

  // Looked up after the list is filled, so that the roles' entries show this cycle's round trips.
  const ProtoIPInfo* master = entryOf(m_manager.getRoleComp(kMasterSlot));
  const ProtoIPInfo* slave = entryOf(m_manager.getRoleComp(kSlaveSlot));
  append(m_stat, master);
  append(m_stat, slave);
  const ProtoIPInfoEx* best = list.getAt(0);
  const ProtoIPInfoEx* otherGroup = nullptr;
  // Entry 0 is the best itself, so the search starts at 1. When no other group is found,
  // otherGroup stays null and is recorded as missing.
  for (uint32_t i = 1; best != nullptr && otherGroup == nullptr; ++i) {
    const ProtoIPInfoEx* entry = list.getAt(i);
    if (entry == nullptr) break;
    if (entry->getGroup() != best->getGroup()) otherGroup = entry;
  }
  append(m_stat, best);
  append(m_stat, otherGroup);

  // An entry that beats both roles counts for the master alone. The count ends at the first entry
  // that beats neither.
  for (uint32_t i = 0; const ProtoIPInfoEx* entry = list.getAt(i); ++i) {
    const bool betterThanMaster = isBetter(master, entry);
    if (!betterThanMaster && !isBetter(slave, entry)) break;
    ++(betterThanMaster ? m_stat.masterBetterCount : m_stat.slaveBetterCount);
  }
}

bool AudioLinkPolicyUnitBigChannel::decide(std::unique_ptr<AudioLinkCompOperation>& next) {
  if (m_status != Status::kListReceived) return false;
  AudioLinkComp* masterComp = m_manager.getRoleComp(kMasterSlot);
  AudioLinkComp* slaveComp = m_manager.getRoleComp(kSlaveSlot);
  if (masterComp == nullptr || slaveComp == nullptr) return false;
  ProtoIPInfo* master = masterComp->getIpInfo();
  ProtoIPInfo* slave = slaveComp->getIpInfo();
  const auto* masterEx = dynamic_cast<const ProtoIPInfoEx*>(master);
  const auto* slaveEx = dynamic_cast<const ProtoIPInfoEx*>(slave);
  // Both roles must be on proxies that the last full list named, or their groups and round trips
  // would not belong to the figures compared here.
  if (masterEx == nullptr || slaveEx == nullptr || !masterEx->getFlag() || !slaveEx->getFlag()) return false;

  ProtoIPMgrEx& list = m_manager.proxyList();
  ProtoIPInfoEx* candidate = m_walk.peek(list);
  // A proxy of a group already in use has that group's round trip and so brings no gain; the walk
  // passes it for the rest of this list.
  while (candidate != nullptr &&
         (candidate->getGroup() == master->getGroup() || candidate->getGroup() == slave->getGroup())) {
    m_walk.pass(*candidate);
    candidate = m_walk.peek(list);
  }
  if (candidate == nullptr) return false;

  const bool masterBetter = isBetter(master, candidate);
  const bool slaveBetter = isBetter(slave, candidate);
  const bool slaveBetterThanMaster = isBetter(master, slave);
  AudioLinkOperationRunner& runner = m_manager.runner();
  const char* operation = "none";
  if (masterBetter) {
    // With both beaten, the old master stays as the slave unless the slave is the faster of the two.
    next = runner.newOpenMasterOp(candidate, type(), slaveBetter ? !slaveBetterThanMaster : true);
    m_walk.pass(*candidate);
    operation = "open master";
  } else if (slaveBetter) {
    next = runner.newOpenSlaveOp(candidate, type());
    m_walk.pass(*candidate);
    operation = "open slave";
  } else if (slaveBetterThanMaster) {
    // This does not swap back and forth: isBetter needs the current side to be the slower one, so
    // the same two proxies fail the test once their roles are exchanged.
    next = runner.newSwitchSlaveToMasterOp(*slaveComp, type(), false);
    operation = "switch";
  }
  ASDK_LOG("master Ip = ", LogIp{master->getIP()}, ", candidateIp = ", LogIp{candidate->getIP()},
           ", operation = ", operation, ", slave ip = ", LogIp{slave->getIP()});
  return next != nullptr;
}

void AudioLinkPolicyUnitBigChannel::sendChosenStat() {
  // Skips the time before the first list. The two entries added below take the size to six, so the
  // same figures cannot be sent twice.
  if (m_stat.ips.size() != kFilledIps) return;
  if (m_createdTime != 0) {
    m_stat.startTime = m_createdTime;
    m_createdTime = 0;
  }
  append(m_stat, entryOf(m_manager.getRoleComp(kMasterSlot)));
  append(m_stat, entryOf(m_manager.getRoleComp(kSlaveSlot)));
  m_manager.site().sendReport(ps::PMediaChosenStat3::kUri, m_stat);
}
