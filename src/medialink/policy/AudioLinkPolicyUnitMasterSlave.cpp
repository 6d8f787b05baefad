/*
 * Keeps a master and a slave link in place and fetches proxies when there are none left to try.
 * Lists, rechecks, dropped proxies, reconnects and finished operations lead to getNextOperation,
 * which looks at the present links afresh and proposes at most one operation, so the links are
 * built up step by step. Without a usable entry it turns to requestMediaProxy, which shares
 * m_waiting, m_refetchWait and m_listReceived with the list handler and the refetch timer to space
 * the requests out. The policy keeps no phase of its own; the links and the proxy list are the
 * state.
 */
#include "medialink/policy/AudioLinkPolicyUnitMasterSlave.h"

#include <algorithm>

#include "audiosdk/ETSessEvent.h"
#include "audiosdk/SessRequest.h"
#include "foundation/AudioLogCtrl.h"
#include "foundation/SignalMsg.h"
#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkOperationRunner.h"
#include "medialink/MediaLinkSite.h"
#include "medialink/ProtoIPMgrEx.h"
#include "medialink/policy/LinkPolicySite.h"
#include "platform/os/Clock.h"
#include "protocol/ProxyList.h"

namespace ps = protocol::session;

namespace {

/// The spread moves the clients' refetches over ten seconds around the server's wait.
constexpr uint32_t kWaitSpread = 10;
// Taken off again in serverWaitMs, so that a spread of 0 to 10 becomes a shift of -5 to +5
// seconds.
constexpr uint32_t kWaitSpreadHalf = 5;

}  // namespace

AudioLinkPolicyUnitMasterSlave::AudioLinkPolicyUnitMasterSlave(AudioLinkManager& manager, LinkPolicySite& site)
    : AudioLinkPolicy(LinkPolicyType::kMasterSlave),
      m_manager(manager),
      m_site(site),
      m_refetchTimer(manager.site().taskThread(), false, this, &AudioLinkPolicyUnitMasterSlave::onRefetchTimer) {}

AudioLinkPolicyUnitMasterSlave::~AudioLinkPolicyUnitMasterSlave() = default;

// Maps a draw of 0 to 0 and one of kRandMax to 10. Larger draws are cut to kRandMax, so the result
// stays within the spread.
uint32_t AudioLinkPolicyUnitMasterSlave::spreadOf(uint32_t draw) {
  return kWaitSpread * std::min(draw, LinkPolicySite::kRandMax) / LinkPolicySite::kRandMax;
}

// A wait of 30 seconds becomes 25000 ms with a spread of 0 and 35000 ms with a spread of 10, if
// the cap allows. The sum is signed and 64 bits wide because 2 seconds with a spread of 0 gives
// -3, which would be a huge number in 32 unsigned bits.
uint32_t AudioLinkPolicyUnitMasterSlave::serverWaitMs(uint16_t waitSeconds, uint32_t spread) {
  // A spread that takes the wait below zero asks for no wait at all, not for the longest one.
  const int64_t seconds = int64_t{waitSeconds} + spread - kWaitSpreadHalf;
  const auto capped = static_cast<uint32_t>(std::clamp<int64_t>(seconds, 0, kMaxServerWaitS));
  return capped * 1000;
}

bool AudioLinkPolicyUnitMasterSlave::execute(std::unique_ptr<AudioLinkCompOperation>& next,
                                             const IProtoPacket& request) {
  switch (request.getUri()) {
    case ps::PRequestMediaProxyViaLinkdRes::kUri: {
      const auto list = request.as<ps::PRequestMediaProxyViaLinkdRes>();
      // False means that the answer held no valid list and a new request has been arranged. A
      // valid list goes on to getNextOperation even when it is empty.
      if (!handleRxMediaProxyList(list.resCode, list.waitSeconds, list.list, list.sGroupId)) return false;
      return getNextOperation(next);
    }
    case ps::POnGetMediaProxyInfo::kUri: {
      const auto list = request.as<ps::POnGetMediaProxyInfo>();
      AudioEventMessage_SignalMsg message;
      message.uri = request.getUri();
      message.proxyInfo = list;
      m_manager.queueSignalMsg(&message);
      // This answer passes no group id, so a non-empty list sets the manager's to 0.
      if (!handleRxMediaProxyList(list.resCode, list.waitSeconds, list.list, 0)) return false;
      return getNextOperation(next);
    }
    case ps::KMasterSlaveRecheckURI:
      // Carries no data: it just has the present links judged again.
      return getNextOperation(next);
    case ps::PSessionProxyUpdate3::kUri:
      return onProxyUpdate(next, request);
    case ps::PReconnectSess::kUri:
      return onReconnect(next);
    case ps::KMediaProxyRejectURI:
      return onRejected(next, request);
    default:
      return false;
  }
}

bool AudioLinkPolicyUnitMasterSlave::onOperationDone(std::unique_ptr<AudioLinkCompOperation>& next,
                                                     const AudioLinkOperationResult& /*result*/) {
  return getNextOperation(next);
}

bool AudioLinkPolicyUnitMasterSlave::handleRxMediaProxyList(ps::ProxyListResult resCode, uint16_t waitSeconds,
                                                            const std::vector<ps::IpInfo>& list, uint32_t sGroupId) {
  // The answer ends the wait. This must come before the calls to requestMediaProxy below, which
  // does nothing while m_waiting is set.
  m_waiting = false;
  m_refetchWait = kRefetchWaitMs;
  if (resCode == ps::ProxyListResult::kWait) {
    const uint32_t wait = serverWaitMs(waitSeconds, spreadOf(m_site.randomDraw()));
    ASDK_LOG("server ask client wait ", wait, " milliseconds to refetch media proxy info");
    // The server can lengthen the usual wait but not shorten it: a computed wait of 0 leaves
    // kRefetchWaitMs in force. The value lasts until the next answer resets it.
    m_refetchWait = std::max(m_refetchWait, wait);
    requestMediaProxy();
    return false;
  }
  if (resCode != ps::ProxyListResult::kValid) {
    requestMediaProxy();
    return false;
  }
  // From a valid answer on, an empty proxy list again means that no proxy is left. If this answer
  // is empty too, getNextOperation ends in requestMediaProxy, which then reports that instead of
  // asking again.
  m_refillAfterReconnect = false;
  if (list.empty()) {
    ASDK_LOG("handleRxMediaProxyList: ip list is empty!");
  } else {
    // Set for a non-empty list only, so that the refetch timer goes on asking after an empty one.
    // The request count likewise runs from the last list that held something.
    m_listReceived = true;
    m_requestCount = 0;
    m_manager.setSGroupId(sGroupId);
  }
  ProtoIPMgrEx& proxies = m_manager.proxyList();
  for (const ps::IpInfo& info : list) {
    ASDK_LOG("handleRxMediaProxyList, ip:", LogIp{info.ip});
    ProtoIPInfoEx* entry = proxies.addOrFind(info.ip, info.tcpPorts, info.udpPorts);
    proxies.setExt(entry, ProxyExtKey::kRetryCount, entry->getRetryTimes());
  }
  return true;
}

// The master comes before the slave, and UDP is looked at only when both links exist. From two
// unused entries and no links, the first call opens the master, the call after that operation
// opens the slave, and the one after that checks UDP. A true return means that next has been set.
bool AudioLinkPolicyUnitMasterSlave::getNextOperation(std::unique_ptr<AudioLinkCompOperation>& next) {
  AudioLinkComp* master = m_manager.getRoleComp(kMasterSlot);
  AudioLinkComp* slave = m_manager.getRoleComp(kSlaveSlot);
  ProtoIPInfoEx* unused = m_manager.proxyList().getUnusedEntry(kUnusedScan);
  // The next entry and the master share one line; the slave has its own.
  const LogIp nextIp{unused != nullptr ? unused->getIP() : 0};
  if (master == nullptr) {
    ASDK_LOG("Getting next operation. Next IP is ", nextIp, ". Master link is NULL");
  } else {
    ASDK_LOG("Getting next operation. Next IP is ", nextIp, ". Current master 's IP is ",
             LogIp{master->getIpInfo()->getIP()}, ", TCP connected:", master->isLoggedIn(Transport::kTcp),
             ", UDP connected:", master->isLoggedIn(Transport::kUdp));
  }
  if (slave == nullptr) {
    ASDK_LOG("Slave link is NULL");
  } else {
    ASDK_LOG("Current slaveLink link's IP is ", LogIp{slave->getIpInfo()->getIP()},
             ", TCP connected:", slave->isLoggedIn(Transport::kTcp),
             ", UDP connected:", slave->isLoggedIn(Transport::kUdp));
  }
  AudioLinkOperationRunner& runner = m_manager.runner();
  if (master == nullptr) {
    // A slave logged in over TCP can take over at once, which spares opening a new link; UDP is
    // not required here. The empty slave role is dealt with by a later call.
    if (slave != nullptr && slave->isLoggedIn(Transport::kTcp)) {
      ASDK_LOG("Created switch slave to master operation");
      next = runner.newSwitchSlaveToMasterOp(*slave, type(), true);
      return true;
    }
    if (unused == nullptr) {
      ASDK_LOG("No available media proxy IP for master. Requesting new media proxy");
      requestMediaProxy();
      return false;
    }
    ASDK_LOG("Created open master link operation");
    next = runner.newOpenMasterOp(unused, type(), true);
    return true;
  }
  if (slave == nullptr) {
    if (unused == nullptr) {
      ASDK_LOG("No available media proxy IP for slave. Requesting new media proxy");
      requestMediaProxy();
      return false;
    }
    ASDK_LOG("Created open slave link operation");
    next = runner.newOpenSlaveOp(unused, type());
    return true;
  }
  bool goOn = false;
  // A link forced to TCP is not expected to have UDP, so its absence there is no reason to act.
  if (!master->isForceTcp() && !master->isLoggedIn(Transport::kUdp)) {
    if (slave->isLoggedIn(Transport::kUdp)) {
      ASDK_LOG("Created switch slave to master link operation");
      next = runner.newSwitchSlaveToMasterOp(*slave, type(), false);
      goOn = true;
    } else {
      ASDK_LOG("Master link reconnecting UDP");
      // Neither link has UDP, so a switch would gain nothing. The retry runs on the link itself
      // and is no operation, hence goOn stays false.
      master->scheduleUdpRetry();
    }
  }
  if (!slave->isForceTcp() && !slave->isLoggedIn(Transport::kUdp)) {
    ASDK_LOG("Slave link reconnecting UDP");
    slave->scheduleUdpRetry();
  }
  return goOn;
}

bool AudioLinkPolicyUnitMasterSlave::onProxyUpdate(std::unique_ptr<AudioLinkCompOperation>& next,
                                                   const IProtoPacket& request) {
  auto update = request.as<ps::PSessionProxyUpdate3>();
  // A port of 0 does not count as a port: a list holding just zeros becomes empty, and the update
  // is then ignored.
  std::erase(update.first.portsA, uint16_t{0});
  std::erase(update.first.portsB, uint16_t{0});
  if (!update.flag2 || update.flag0 || update.first.portsA.empty() || update.first.portsB.empty()) return false;
  // Only an address already in the proxy list matters. The update leads to dropping that entry;
  // its ports are not taken over here.
  ProtoIPInfoEx* entry = firstEntryOf(update.first.ip);
  if (entry == nullptr) return false;
  AudioEventMessage_SignalMsg message;
  message.uri = request.getUri();
  message.droppedProxyIp = update.first.ip;
  m_manager.queueSignalMsg(&message);
  // The link is looked up before dropProxy closes it, while its id can still be read for the log.
  if (AudioLinkComp* comp = m_manager.findCompByIpInfo(entry)) {
    ASDK_LOG("Received PSessionProxyUpdate3 and media proxy info is updated. close link  ", comp->getLinkId());
  }
  dropProxy(*entry);
  return getNextOperation(next);
}

bool AudioLinkPolicyUnitMasterSlave::onReconnect(std::unique_ptr<AudioLinkCompOperation>& next) {
  ASDK_LOG("Closing all links and removing all existing media proxy IPs");
  for (const uint32_t slot : {kMasterSlot, kSlaveSlot}) {
    AudioLinkComp* comp = m_manager.getRoleComp(slot);
    if (comp == nullptr) continue;
    // Holds a share of the entry across closeLink, which may take it out of the list; without it
    // the check of isListed below could touch an entry that is gone.
    const ProxyEntryRef entry = ProtoIPMgrEx::share(comp->getIpInfo());
    m_manager.closeLink(comp);
    if (entry && entry->isListed()) m_manager.proxyList().remove(entry.get());
  }
  m_manager.proxyList().purgeUnused();
  // Marks the emptiness as intended. Without this, requestMediaProxy would report that no proxy is
  // left instead of fetching a new list.
  m_refillAfterReconnect = m_manager.proxyList().getCount() == 0;
  return getNextOperation(next);
}

bool AudioLinkPolicyUnitMasterSlave::onRejected(std::unique_ptr<AudioLinkCompOperation>& next,
                                                const IProtoPacket& request) {
  // The rejected address travels in the message's value field.
  const uint32_t ip = request.as<FakeEmptyMessage>().value;
  ProtoIPInfoEx* entry = firstEntryOf(ip);
  ASDK_LOG("Removing IP ", LogIp{ip}, " and close its link for KMediaProxyRejectURI");
  // An address that is no longer listed has nothing to drop, so a repeated rejection has no
  // effect.
  if (entry == nullptr) return false;
  dropProxy(*entry);
  return getNextOperation(next);
}

// Matches by address alone, whatever the ports, and gives the first match in list order or null.
ProtoIPInfoEx* AudioLinkPolicyUnitMasterSlave::firstEntryOf(uint32_t ip) {
  for (uint32_t i = 0; ProtoIPInfoEx* candidate = m_manager.proxyList().getAt(i); ++i) {
    if (candidate->getIP() == ip) return candidate;
  }
  return nullptr;
}

void AudioLinkPolicyUnitMasterSlave::dropProxy(ProtoIPInfoEx& entry) {
  AudioLinkComp* comp = m_manager.findCompByIpInfo(&entry);
  if (comp == nullptr) {
    m_manager.proxyList().remove(&entry);
    return;
  }
  // Closing the link may take the entry out of the list already; what is left of that address goes now.
  const uint32_t ip = entry.getIP();
  m_manager.closeLink(comp);
  m_manager.proxyList().remove(firstEntryOf(ip));
}

void AudioLinkPolicyUnitMasterSlave::requestMediaProxy() {
  const uint32_t count = m_manager.proxyList().getCount();
  ASDK_LOG("ip addr num = ", count);
  // Without proxies and without a reconnect behind it, the outside is told and no request goes
  // out. After a reconnect the same empty list falls through to a request.
  if (count == 0 && !m_refillAfterReconnect) {
    ASDK_LOG("no ip for used. notify outside disconnected.");
    m_manager.site().postSessEvent(std::make_unique<ps::ETMediaLinkEvent>(ps::MediaLinkNews::kNoProxyLeft));
    return;
  }
  // One request at a time, and none while an entry is still untried: those are used up before the
  // server is asked for more.
  if (m_waiting || m_manager.proxyList().getUnusedEntry(kUnusedScan) != nullptr) return;
  // Cleared before the spacing check, so that a request put off below is also made when the timer
  // runs.
  m_listReceived = false;
  const uint32_t now = os::nowMs();
  const uint32_t since = now - m_lastRequestTime;
  // Before the first request m_lastRequestTime means nothing, hence the separate flag. The
  // unsigned difference stays right when the clock wraps.
  if (m_requestedBefore && since < kMinRequestSpacingMs) {
    m_waiting = true;
    // Counts from the last request, not from now: with a spacing of 3000, a refetch wait of 5000
    // and 1000 ms gone, the timer gets 4000. The larger of the two is above since, so the
    // difference cannot fall below zero.
    m_refetchTimer.post(std::max(m_refetchWait, kMinRequestSpacingMs) - since);
    return;
  }
  sendRequest();
  m_waiting = true;
  // Covers a lost answer: if no list has come by then, the timer asks again.
  m_refetchTimer.post(m_refetchWait);
  m_lastRequestTime = now;
  m_requestedBefore = true;
  ++m_requestCount;
  // Repeats at each multiple of kReportEveryRequests for as long as no list with entries arrives,
  // since such a list sets the count back to 0.
  if (m_requestCount % kReportEveryRequests == 0) {
    MediaLinkSite& site = m_manager.site();
    ps::PReportConnectMpFail report;
    report.uid = site.uid();
    report.sid = site.sid();
    report.version = site.clientVersion();
    report.failCount = m_requestCount;
    report.pendingRequests = static_cast<uint32_t>(m_manager.getPendingCount());
    report.listsReceived = m_manager.getListsReceived();
    site.sendReport(ps::PReportConnectMpFail::kUri, report);
  }
}

void AudioLinkPolicyUnitMasterSlave::sendRequest() {
  MediaLinkSite& site = m_manager.site();
  ASDK_LOG("notify outside reget ms");
  site.postSessEvent(std::make_unique<ps::ETMediaLinkEvent>(ps::MediaLinkNews::kProxyListRequested));
  // The two ways differ in what the server learns: this one also names the addresses that failed,
  // the other sends just the uid. Both kinds of answer end in handleRxMediaProxyList.
  if (m_site.isGetMediaProxyFromLinkd()) {
    ps::PRequestMediaProxyViaLinkd request;
    request.uid = site.uid();
    request.sid = site.sid();
    request.wanIp = m_site.wanIp();
    m_manager.getFailedIps(request.failedIps);
    site.sendReport(ps::PRequestMediaProxyViaLinkd::kUri, request);
    ASDK_LOG("Sent PRequestMediaProxyViaLinkD to request new media proxy IP");
    return;
  }
  ps::PGetMediaProxyInfo request;
  request.uid = site.uid();
  ps::SessRequestSend send;
  send.uri = ps::PGetMediaProxyInfo::kUri;
  send.record = &request;
  site.hostRequest(send);
  ASDK_LOG("Sent PGetMediaProxyInfo to request new media proxy IP");
}

void AudioLinkPolicyUnitMasterSlave::onRefetchTimer() {
  // It keeps its period: while no list comes, every run asks again.
  m_waiting = false;
  // The flag had to be cleared first, or requestMediaProxy would return at once. Once a list with
  // entries has come, a run does no more than end the wait.
  if (!m_listReceived) requestMediaProxy();
}
