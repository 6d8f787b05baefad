/*
 * Keeps the channel's media links: a table of comps by link id, the master and slave slots that
 * point into it, and the policies that choose proxies. Requests are brought to the task thread,
 * mapped to a policy type and run one at a time; a policy may give the runner an operation, whose
 * result returns to it through execute(), and requests that come meanwhile wait in m_pending.
 * Events from network threads are queued and handled on the task thread. Packets are routed by uri
 * under the reader lock, and m_epoch marks off work begun before closeAllLinks().
 */
#include "medialink/AudioLinkManager.h"

#include <utility>

#include "audiosdk/ETSessEvent.h"
#include "audiosdk/SessRequest.h"
#include "foundation/AudioEventSignalTable.h"
#include "foundation/AudioLogCtrl.h"
#include "foundation/SignalMsg.h"
#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkOperationRunner.h"
#include "medialink/AudioLinkRoleFlags.h"
#include "medialink/AudioLinkTcp.h"
#include "medialink/AudioLinkUdp.h"
#include "medialink/LinkEvents.h"
#include "medialink/MediaLinkSite.h"
#include "medialink/ProtoIPMgrEx.h"
#include "platform/os/Clock.h"
#include "platform/tamrin/Framing.h"
#include "platform/tav/Errors.h"
#include "protocol/ProxyList.h"
#include "protocol/StatisticsDetail.h"
#include "protocol/Voice.h"
#include "statistics/AudioStatManager.h"

using protocol::sessionUri;
namespace ps = protocol::session;

namespace {

// A proxy whose entry had this many retries when its comp closed is given up.
constexpr uint32_t kMaxRetries = 2;

enum class Route { kDrop, kUdpElseMasterTcp, kUdpOnly, kMasterTcp, kMasterUdp, kBothTcp };

// Sorts a packet by its uri alone. A uri not listed is dropped by sendPacket(), so a new record
// needs a line here before it can go out that way; sendToRoleLink() does not ask this function.
Route routeOf(uint32_t uri) {
  switch (uri) {
    case framing::kAudioUriUp:
    case sessionUri(38):
    case sessionUri(66):
    case sessionUri(73):
    case sessionUri(88):
    case sessionUri(106):
    case sessionUri(179):
    case sessionUri(279):
      return Route::kUdpElseMasterTcp;
    case sessionUri(159):
    case sessionUri(161):
      return Route::kUdpOnly;
    case sessionUri(36):
    case sessionUri(39):
    case sessionUri(317):
    case sessionUri(910):
    case sessionUri(1200):
    case sessionUri(1205):
    case sessionUri(12133):
    case sessionUri(14003):
    case sessionUri(14004):
      return Route::kMasterTcp;
    case sessionUri(2314):
      return Route::kMasterUdp;
    case sessionUri(13302):
      return Route::kBothTcp;
    default:
      return Route::kDrop;
  }
}

// Both uris also take the kUdpElseMasterTcp route, which is what brings them to the double resend
// test in sendOverUdp().
bool isResend(uint32_t uri) { return uri == sessionUri(73) || uri == sessionUri(88); }

// A range test, both ends included: it relies on the numeric order of these constants, and an
// internal uri outside the range would still be handled after a close.
bool isInternal(uint32_t uri) { return uri >= ps::KLossRateCheckURI && uri <= ps::KMediaProxyRejectURI; }

// A report goes out at the 2nd, 4th, 6th and 8th proxy given up, then at every tenth.
bool isReportedFailCount(uint32_t count) {
  // Zero needs its own test, as 0 % 2 is 0 as well. The counts 9 and 12 are silent, 10 and 20 are
  // reported.
  if (count < 10) return count % 2 == 0 && count != 0;
  return count % 10 == 0;
}

}  // namespace

/// What a close drops. The host may close the channel from inside a request that a policy, an operation or a link is
/// making of it, so all of it stays until the task that runs them is over. The policies go first and the comps last.
struct AudioLinkManager::Dropped {
  std::vector<std::unique_ptr<AudioLinkComp>> comps;
  std::vector<AudioLinkOperationRunner::Work> work;
  std::vector<std::unique_ptr<AudioLinkPolicy>> policies;

  ~Dropped() { clear(); }
  // May run twice, once from the manager's destructor and again from this struct's own; the second
  // time the vectors are empty.
  void clear() {
    policies.clear();
    work.clear();
    comps.clear();
  }
};

// m_ipMgr is built from m_site, so m_site has to stay declared before it in the class: members are
// initialised in order of declaration, not in the order written here.
AudioLinkManager::AudioLinkManager(std::unique_ptr<MediaLinkSite> site, PolicyFactory factory)
    : m_site(std::move(site)),
      m_policyFactory(std::move(factory)),
      m_ipMgr(std::make_unique<ProtoIPMgrEx>(m_site->ispType(), m_site->areaType())),
      m_roleFlags(std::make_unique<AudioLinkRoleFlags>()),
      m_runner(std::make_unique<AudioLinkOperationRunner>(*this)) {
  m_firstListTimer = std::make_unique<AudioTimerTask<AudioLinkManager>>(m_site->taskThread(), false, this,
                                                                        &AudioLinkManager::onFirstListTimeout);
  // The wait for the first proxy list starts with the manager. A list that arrives or
  // closeAllLinks() cancels it.
  m_firstListTimer->post(kFirstListWaitMs);
}

// The order matters: the timer goes first so that it cannot fire into the teardown, the links
// close while the runner still exists to give up its work, and the runner goes last.
AudioLinkManager::~AudioLinkManager() {
  ASDK_LOG("AudioLinkManager::~AudioLinkManager, enter");
  m_firstListTimer.reset();
  closeAllLinks();
  // What a close left for the end of the running task goes now, while the manager that it points to is here.
  if (const std::shared_ptr<Dropped> dropped = m_dropped.lock()) dropped->clear();
  {
    const std::lock_guard guard(m_eventLock);
    m_linkThreadEvents.clear();
  }
  m_runner.reset();
  ASDK_LOG("AudioLinkManager::~AudioLinkManager, exit");
}

// ---- The table and the slots ----

AudioLinkComp* AudioLinkManager::getRoleComp(uint32_t role) {
  // A role that has no slot gives null rather than a read past the array. The acquire load lets a
  // thread that finds a comp here also see it fully built.
  return role < m_roleComps.size() ? m_roleComps[role].load(std::memory_order_acquire) : nullptr;
}

// Returns a comp that is not yet in the table and belongs to the caller until addComp() takes it.
// Its link modes are those the role flags give for the role at this moment.
AudioLinkComp* AudioLinkManager::createComp(ProtoIPInfo* ip, uint32_t role) {
  const auto linkRole = static_cast<AudioLinkRole>(role);
  auto* comp = new AudioLinkComp(*this, ip, m_nextLinkId++, m_roleFlags->isSlave(linkRole, Transport::kTcp),
                                 m_roleFlags->isSlave(linkRole, Transport::kUdp));
  comp->setProxy(m_site->proxySetting());
  return comp;
}

bool AudioLinkManager::addComp(AudioLinkComp* comp) {
  // Ownership passes here even when the call fails: on a duplicate id try_emplace leaves owned
  // alone and the comp is deleted on return, so the caller must not use it after false. As owned
  // is declared before the lock, that deletion happens after the unlock.
  std::unique_ptr<AudioLinkComp> owned(comp);
  if (!owned) return false;
  const std::unique_lock lock(m_tableLock);
  return m_links.try_emplace(owned->getLinkId(), std::move(owned)).second;
}

// Takes no lock itself: it relies on running on the task thread, where comps are made and
// destroyed, or on a caller that holds the lock.
AudioLinkComp* AudioLinkManager::findComp(uint32_t linkId) {
  const auto found = m_links.find(linkId);
  return found != m_links.end() ? found->second.get() : nullptr;
}

// Compares the entry's pointer, not its IP address, and returns the first comp found or null.
AudioLinkComp* AudioLinkManager::findCompByIpInfo(ProtoIPInfo* ip) {
  for (const auto& [id, comp] : m_links) {
    if (comp->getIpInfo() == ip) return comp.get();
  }
  return nullptr;
}

// Takes the comp out of the table and of any slot, then destroys it; the pointer is dead once this
// returns true.
bool AudioLinkManager::removeComp(AudioLinkComp* comp) {
  if (comp == nullptr) return false;
  std::unique_ptr<AudioLinkComp> gone;
  {
    const std::unique_lock lock(m_tableLock);
    const auto found = m_links.find(comp->getLinkId());
    if (found == m_links.end()) return false;
    // The slots are emptied under the same lock as the erase, so a sender with the reader lock
    // never finds a slot that points to a comp already gone.
    for (auto& slot : m_roleComps) {
      if (slot.load() == comp) slot = nullptr;
    }
    noteLinkChange();
    gone = std::move(found->second);
    m_links.erase(found);
  }
  // Destroyed outside the lock: its links' callbacks may be sending.
  return true;
}

// Puts the comp into the slot and announces the channel to its proxy. A null comp or a role beyond
// the slave slot is refused. A comp that held the slot before loses it but keeps the role it was
// given, as its setRole() is not called here.
bool AudioLinkManager::updateRole(AudioLinkComp* comp, uint32_t role) {
  if (comp == nullptr || role > kSlaveSlot) return false;
  ASDK_LOG("Updating link's media role");
  comp->setRole(static_cast<AudioLinkRole>(role));
  for (uint32_t slot = 0; slot < m_roleComps.size(); ++slot) {
    const AudioLinkComp* holder = m_roleComps[slot].load();
    ASDK_LOG(slot == kMasterSlot ? "Old MASTER link is " : "Old SLAVE link is ",
             holder != nullptr ? holder->getLinkId() : kNoLinkId, " of IP ",
             LogIp{holder != nullptr ? holder->getIpInfo()->getIP() : 0});
  }
  // A comp holds one slot at most; otherwise a switch of the master would find itself in both.
  const uint32_t other = role == kMasterSlot ? kSlaveSlot : kMasterSlot;
  if (m_roleComps[other].load() == comp) m_roleComps[other] = nullptr;
  m_roleComps[role] = comp;
  noteLinkChange();
  const uint32_t pid = m_site->pid();
  // A pid of 0 sends no notice.
  if (pid != 0) {
    ps::PNotifyMPSubChnChangedWithPid notice;
    notice.ownUid = m_site->uid();
    notice.sid = m_site->sid();
    notice.newPid = pid;
    notice.parentPid = m_site->parentChannelId(pid);
    PacketPtr packet = makePacket(m_site->hostPool(), ps::PNotifyMPSubChnChangedWithPid::kUri, notice);
    // Goes to the link that has just taken the slot, so it must come after the slot is written:
    // sendToRoleLink() looks the comp up there.
    sendToRoleLink(packet.get(), role, static_cast<uint32_t>(Transport::kTcp));
  }
  return true;
}

// A null comp means whoever holds the slot, and then an empty slot counts as success. A comp that
// is given but is not the holder is refused, also when the slot is empty.
bool AudioLinkManager::removeRole(AudioLinkComp* comp, uint32_t slot) {
  if (slot >= m_roleComps.size()) return false;
  AudioLinkComp* holder = m_roleComps[slot].load();
  if (comp != nullptr && comp != holder) {
    ASDK_LOG("Fail remove media link: ", comp->getLinkId());
    return false;
  }
  if (holder == nullptr) return true;
  ASDK_LOG("Removed media link: ", holder->getLinkId(), " of IP ", LogIp{holder->getIpInfo()->getIP()});
  m_roleComps[slot] = nullptr;
  noteLinkChange();
  holder->setRole(AudioLinkRole::kUnknown);
  return true;
}

// Does not lock; closeLink() calls it with m_tableLock held.
bool AudioLinkManager::removeRoleOf(AudioLinkComp* comp) {
  if (comp != nullptr && m_roleComps[kMasterSlot].load() == comp) {
    removeRole(comp, kMasterSlot);
  } else if (comp != nullptr && m_roleComps[kSlaveSlot].load() == comp) {
    removeRole(comp, kSlaveSlot);
  }
  return true;
}

// Closes one link for good and decides what becomes of its proxy entry. A comp that the table does
// not hold under its id is left alone.
void AudioLinkManager::closeLink(AudioLinkComp* comp) {
  if (comp == nullptr || findComp(comp->getLinkId()) != comp) return;
  // Closed before it leaves the table: its links' callbacks have ended when this returns, so none
  // is running when the comp is destroyed.
  comp->close();
  ProtoIPInfo* entry = comp->getIpInfo();
  // The entry outlives the comp's lease, which must be gone before the entry is given back.
  const ProxyEntryRef keep = ProtoIPMgrEx::share(entry);
  // The retries and the id are read now because removeComp() destroys the comp.
  const uint32_t retries = entry->getRetryTimes();
  const uint32_t linkId = comp->getLinkId();
  {
    const std::unique_lock lock(m_tableLock);
    // The scope ends before removeComp(), which locks m_tableLock itself.
    removeRoleOf(comp);
  }
  removeComp(comp);
  // A closed link raises no event of its own, and its id never comes back: without this word, whatever the
  // statistics keep of it would stay for the channel's life.
  emitLinkEvent(linkId, Transport::kTcp, LinkState::kClosed);
  // With 0 or 1 retries the entry is marked unused and can be picked again. With 2 it is counted
  // as failed and removed. A rejected login adds two at once, so such a proxy is given up on its
  // first close.
  if (retries < kMaxRetries) {
    m_ipMgr->setUsed(entry, false);
    return;
  }
  ASDK_LOG("Reached maximum retry times. Remove IP ", LogIp{entry->getIP()});
  onConnectMpFailed(entry->getIP());
  m_ipMgr->remove(entry);
}

// Empties the slots and the table under one lock and hands the comps to the caller, so that
// closing and destroying them happens outside it.
std::vector<std::unique_ptr<AudioLinkComp>> AudioLinkManager::takeAllComps() {
  std::vector<std::unique_ptr<AudioLinkComp>> comps;
  const std::unique_lock lock(m_tableLock);
  for (auto& slot : m_roleComps) slot = nullptr;
  noteLinkChange();
  for (auto& [id, comp] : m_links) comps.push_back(std::move(comp));
  m_links.clear();
  return comps;
}

// Returns the box of the running task, making one if there is none. The manager keeps only a weak
// pointer while the site holds the box, so a second close in the same task shares it and a later
// one gets a new box.
std::shared_ptr<AudioLinkManager::Dropped> AudioLinkManager::dropBox() {
  if (std::shared_ptr<Dropped> dropped = m_dropped.lock()) return dropped;
  auto dropped = std::make_shared<Dropped>();
  m_dropped = dropped;
  m_site->keepWhileRunning(dropped);
  return dropped;
}

void AudioLinkManager::closeAllLinks() {
  // Raised before anything is torn down: requests already posted and a policy run that is still on
  // the stack compare it and stop.
  ++m_epoch;
  m_closed = true;
  m_pending.clear();
  m_curPolicyType = LinkPolicyType::kNone;
  m_firstListTimer.reset();
  // The box goes as the caller lets go of the gate: after the running task's batch, or at the end of the close's pass.
  const std::shared_ptr<Dropped> dropped = dropBox();
  if (m_runner) dropped->work.push_back(m_runner->takeWork());
  // With them go their waits: a closed channel's refetch timer would go on asking the server for proxies.
  for (auto& [type, policy] : m_policies) dropped->policies.push_back(std::move(policy));
  m_policies.clear();
  for (auto& comp : takeAllComps()) {
    // Closed at once, but destroyed only with the box, as a caller further up the stack may still
    // be inside one of its links.
    comp->close();
    dropped->comps.push_back(std::move(comp));
  }
}

// Searches the two slots, not the whole table, so the connection of a comp without a slot gives
// kNoLinkId. Either of the comp's links may match.
uint32_t AudioLinkManager::getCompIdByConnId(uint32_t connId) {
  const ReadLock lock(*this);
  for (const auto& slot : m_roleComps) {
    const AudioLinkComp* comp = slot.load();
    if (comp != nullptr && (comp->tcp().getConnId() == connId || comp->udp().getConnId() == connId)) {
      return comp->getLinkId();
    }
  }
  return kNoLinkId;
}

uint32_t AudioLinkManager::getRoleCompId(uint32_t role) {
  const AudioLinkComp* comp = getRoleComp(role);
  return comp != nullptr ? comp->getLinkId() : kNoLinkId;
}

uint32_t AudioLinkManager::getProxyCount() { return m_ipMgr->getCount(); }

uint32_t AudioLinkManager::getMasterIp() {
  const ReadLock lock(*this);
  const AudioLinkComp* master = m_roleComps[kMasterSlot].load();
  return master != nullptr ? master->getIpInfo()->getIP() : 0;
}

// ---- Sending ----

void AudioLinkManager::send(uint32_t uri, const tav::Marshallable& record) {
  PacketPtr packet;
  try {
    packet = makePacket(m_site->hostPool(), uri, record);
  } catch (const tav::PackError&) {
    ASDK_LOG("AudioLinkManager::send: a record that cannot be packed is dropped, uri:", uri);
    return;
  }
  sendPacket(packet.get());
}

void AudioLinkManager::sendPacket(IProtoPacket* packet) {
  if (packet == nullptr) return;
  // Held for the whole send: removal needs the lock exclusively, so a comp read from a slot cannot
  // be destroyed before its send returns.
  const ReadLock lock(*this);
  switch (routeOf(packet->getUri())) {
    case Route::kUdpElseMasterTcp:
      // TCP is a fallback, not a copy: it is used only when no UDP link took the packet.
      if (!sendOverUdp(*packet)) sendOverMaster(*packet, Transport::kTcp);
      break;
    case Route::kUdpOnly:
      sendOverUdp(*packet);
      break;
    case Route::kMasterTcp:
      sendOverMaster(*packet, Transport::kTcp);
      break;
    case Route::kMasterUdp:
      sendOverMaster(*packet, Transport::kUdp);
      break;
    case Route::kBothTcp:
      for (const auto& slot : m_roleComps) {
        if (AudioLinkComp* comp = slot.load()) comp->send(*packet, Transport::kTcp);
      }
      break;
    case Route::kDrop:
      break;
  }
}

// Returns whether at least one link was given the packet. The mode counts here, not the slot. With
// a master-mode and a slave-mode UDP link both logged in, sessionUri(73) goes to both if double
// resend is on and to the first alone if it is off.
bool AudioLinkManager::sendOverUdp(const IProtoPacket& packet) {
  bool sent = false;
  for (const auto& slot : m_roleComps) {
    AudioLinkComp* comp = slot.load();
    if (comp == nullptr || !comp->isLoggedIn(Transport::kUdp)) continue;
    // A slave's UDP link carries resends too when the channel asks for double resends.
    if (comp->isInMode(Transport::kUdp, false) || (isResend(packet.getUri()) && m_site->isSessionDoubleResend())) {
      comp->send(packet, Transport::kUdp);
      sent = true;
    }
  }
  return sent;
}

void AudioLinkManager::sendOverMaster(const IProtoPacket& packet, Transport transport) {
  if (AudioLinkComp* master = m_roleComps[kMasterSlot].load()) master->send(packet, transport);
}

// Sends on the slot and transport named by the caller, without asking routeOf(). An empty slot
// drops the packet.
void AudioLinkManager::sendToRoleLink(IProtoPacket* packet, uint32_t role, uint32_t transport) {
  if (packet == nullptr || role >= m_roleComps.size()) return;
  const ReadLock lock(*this);
  if (AudioLinkComp* comp = m_roleComps[role].load()) comp->send(*packet, static_cast<Transport>(transport));
}

// ---- Events of the links ----

void AudioLinkManager::queueLinkThreadEvent(std::unique_ptr<LinkThreadEvent> event) {
  // Stamped before the event queues, so it holds the time the event was raised rather than
  // handled.
  event->time = os::nowMs();
  {
    const std::lock_guard guard(m_eventLock);
    m_linkThreadEvents.push_back(std::move(event));
  }
  // One call is posted for each event queued, and each call takes one event from the front.
  postCall(m_site->taskThread(), this, &AudioLinkManager::handleLinkThreadEvent);
}

void AudioLinkManager::handleLinkThreadEvent() {
  std::unique_ptr<LinkThreadEvent> event;
  {
    const std::lock_guard guard(m_eventLock);
    if (m_linkThreadEvents.empty()) return;
    event = std::move(m_linkThreadEvents.front());
    m_linkThreadEvents.pop_front();
  }
  // The event names its link by id, not by pointer, because the comp may have been closed while
  // the event waited; it is then dropped.
  AudioLinkComp* comp = findComp(event->linkId);
  if (comp == nullptr) return;
  AudioLinkBase* link = comp->getLink(event->transport);
  // A newer connection replaced the one that raised it.
  if (link->getConnId() != event->connId) return;
  switch (event->type) {
    case LinkThreadEvent::Type::kConnected:
      link->onTransportConnected();
      break;
    case LinkThreadEvent::Type::kLoggedIn:
      // A login on a master-mode link ends the run of failures, so the list of failed addresses
      // and the report count start again from zero.
      if (link->isMaster()) {
        m_failedIps.clear();
        m_failCount = 0;
        if (StatEventSink* sink = m_site->statEvents()) {
          AudioEventMessage_MPConnected message;
          message.peerIp = link->getPeerIp();
          message.isTcp = link->isTcpLink();
          sink->queueEmit(message);
        }
      }
      link->onPostProtoConnected();
      break;
    case LinkThreadEvent::Type::kError:
      link->onPostError();
      break;
    case LinkThreadEvent::Type::kClosed:
      link->onPostClosed();
      // Must follow onPostClosed(), so that the check sees the link's state after the close.
      checkMasterUdpLinks();
      break;
    case LinkThreadEvent::Type::kRejected:
      // Two increments take the entry straight to kMaxRetries, so closeLink() gives the proxy up
      // instead of offering it again. They come before the close is handled because closeLink()
      // reads the count.
      comp->getIpInfo()->incRetryTimes();
      comp->getIpInfo()->incRetryTimes();
      link->onPostClosed();
      break;
  }
}

// One slot holder whose UDP link is in master mode and logged in is enough to stay quiet. TCP is
// not looked at, so the event can go out while TCP links are still up.
void AudioLinkManager::checkMasterUdpLinks() {
  for (const auto& slot : m_roleComps) {
    const AudioLinkComp* comp = slot.load();
    if (comp != nullptr && comp->isLoggedIn(Transport::kUdp) && comp->isInMode(Transport::kUdp, false)) return;
  }
  ASDK_LOG("AudioLinkManager send reconnecting event");
  m_site->postSessEvent(std::make_unique<ps::ETMediaLinkEvent>(ps::MediaLinkNews::kAllLinksDown));
}

void AudioLinkManager::postLinkEvent(std::unique_ptr<ETLinkEvent> event) {
  postCall(m_site->taskThread(), this, &AudioLinkManager::handleLinkEvent, *event);
}

void AudioLinkManager::handleLinkEvent(const ETLinkEvent& event) {
  // The comp given in the event is preferred; the id is the fallback, and an id no longer in the
  // table drops the event.
  AudioLinkComp* comp = event.comp != nullptr ? event.comp : findComp(event.linkId);
  if (comp == nullptr) return;
  emitLinkEvent(comp->getLinkId(), event.transport, event.state);
  ETLinkEvent located = event;
  located.comp = comp;
  // The runner gets the event first, as an operation may be waiting for it. Only a close that it
  // does not claim goes on to the general handling below.
  if (m_runner->onLinkEvent(located) || event.state != LinkState::kClosed) return;
  onUnhandledLinkClose(*comp, located);
}

void AudioLinkManager::emitLinkEvent(uint32_t linkId, Transport transport, LinkState state) {
  AudioEventSignalTable* signals = m_site->eventSignals();
  if (signals == nullptr) return;
  AudioEventMessage_LinkEvent message;
  message.linkId = linkId;
  message.transport = transport;
  message.state = state;
  signals->emit(message);
}

void AudioLinkManager::onUnhandledLinkClose(AudioLinkComp& comp, const ETLinkEvent& event) {
  // Losing TCP ends the whole comp, while losing only UDP leaves it in place. The comp is
  // destroyed by closeLink(), so nothing after this line may use it.
  if (event.transport == Transport::kTcp) closeLink(&comp);
  requestRecheck();
}

void AudioLinkManager::countConnect(AudioLinkBase* link) {
  {
    // The maps are copied in getMediaLinkStat() under the same lock.
    const std::lock_guard guard(m_countLock);
    auto& counts = link->isTcpLink() ? m_tcpConnectCounts : m_udpConnectCounts;
    ++counts[link->getPeerIp()];
  }
  if (StatEventSink* sink = m_site->statEvents()) {
    AudioEventMessage_ConnectToMP message;
    message.isTcp = link->isTcpLink();
    message.isMaster = link->isMaster();
    message.peerIp = link->getPeerIp();
    sink->queueEmit(message);
  }
}

void AudioLinkManager::countPingSent(Transport transport) {
  auto& counter = transport == Transport::kTcp ? m_pingStat.sendTCPPingCount : m_pingStat.sendUDPPingCount;
  counter = counter + 1;
}

void AudioLinkManager::countPingAnswered(Transport transport) {
  auto& counter = transport == Transport::kTcp ? m_pingStat.recvTCPPingResCount : m_pingStat.recvUDPPingResCount;
  counter = counter + 1;
}

void AudioLinkManager::saveRecorderAddr(AudioLinkComp* comp, Transport transport, uint32_t ip, uint16_t port) {
  // An address learnt over UDP counts only from the comp in the master slot; one learnt over TCP
  // is taken from any comp.
  if (transport != Transport::kTcp && comp != m_roleComps[kMasterSlot].load()) return;
  m_site->saveRecorderAddr(ip, port);
  // Posted rather than called, so the host gets it in a task of its own and not from inside the
  // link's callback.
  postHostRequest(std::make_unique<ps::SessRequestRecorderChanged>());
}

void AudioLinkManager::postHostRequest(std::unique_ptr<ps::SessRequest> request) {
  postCall(m_site->taskThread(), this, &AudioLinkManager::deliverHostRequest, std::move(request));
}

void AudioLinkManager::deliverHostRequest(const std::unique_ptr<ps::SessRequest>& request) {
  m_site->hostRequest(*request);
}

void AudioLinkManager::queueSignalMsg(AudioEventMessage_SignalMsg* message) {
  if (message == nullptr) return;
  message->time = os::nowMs();
  // Moves the contents out of the caller's message, which must not be relied on afterwards.
  if (StatEventSink* sink = m_site->statEvents()) sink->queueEmit(std::move(*message));
}

void AudioLinkManager::getFailedIps(std::vector<uint32_t>& ips) { ips.assign(m_failedIps.begin(), m_failedIps.end()); }

void AudioLinkManager::setUdpLinkTimeouts(uint32_t keepAliveMs, uint32_t noDataMs) {
  m_udpKeepAliveMs = keepAliveMs;
  m_udpNoDataMs = noDataMs;
}

void AudioLinkManager::getMediaLinkStat(ps::PAudioMediaLinkStat& stat) {
  const uint32_t now = os::nowMs();
  // A login time of 0 means none and gives 0. The unsigned subtraction survives a wrap of the
  // 32-bit clock: a login at 4294967000 read at 704 gives 296 + 704 = 1000 ms.
  const auto since = [now](uint32_t loggedInAt) { return loggedInAt != 0 ? now - loggedInAt : 0; };
  const auto fill = [&](const AudioLinkComp* comp, uint32_t& ip, uint32_t& port, uint32_t& tcpTime, uint32_t& udpTime) {
    // An empty slot leaves its fields in stat as the caller passed them.
    if (comp == nullptr) return;
    ip = comp->getIpInfo()->getIP();
    const auto& ports = comp->getIpInfo()->getPorts();
    port = ports.empty() ? 0 : ports.front();
    if (comp->tcp().isLoggedIn()) {
      // Replaces the entry's first port with the one the TCP link is really connected to.
      port = comp->tcp().getPeerPort();
      tcpTime = since(comp->tcp().getProtoConnectedTime());
    }
    if (comp->udp().isLoggedIn()) udpTime = since(comp->udp().getProtoConnectedTime());
  };
  {
    const ReadLock lock(*this);
    fill(m_roleComps[kMasterSlot].load(), stat.masterIp, stat.masterPort, stat.masterTCPConnectedTime,
         stat.masterUDPConnectedTime);
    fill(m_roleComps[kSlaveSlot].load(), stat.slaveIp, stat.slavePort, stat.slaveTCPConnectedTime,
         stat.slaveUDPConnectedTime);
  }
  // Taken after the reader lock has been released, so the two locks are never held together here.
  const std::lock_guard guard(m_countLock);
  stat.tcpConnectCounts = m_tcpConnectCounts;
  stat.udpConnectCounts = m_udpConnectCounts;
}

// ---- Requests and policies ----

namespace {

const char* policyName(LinkPolicyType type) {
  switch (type) {
    case LinkPolicyType::kMasterSlave:
      return "MASTER_SLAVE_MEDIA_PROXY";
    case LinkPolicyType::kBigChannel:
      return "BIG_CHANNEL_SELECT_MEDIA_PROXY";
    case LinkPolicyType::kForce:
      return "FORCE_MEDIA_PROXY";
    case LinkPolicyType::kAdjust:
      return "ADJUST_MEDIA_PROXY";
    case LinkPolicyType::kSingleDouble:
      return "SIGNLE_DOUBLE_VOICE_SWITCH";
    case LinkPolicyType::kNone:
      return "POLICY_NONE";
  }
  return "";
}

}  // namespace

void AudioLinkManager::handleRequest(IProtoPacket* request) {
  if (request == nullptr) return;
  if (m_site->isOnTaskThread()) {
    handleRequestNow(*request);
    return;
  }
  // Requests are serialised on the task thread, which owns the policies; the copy goes with the task.
  postRequest(clonePacket(m_site->hostPool(), *request));
}

void AudioLinkManager::postRequest(PacketPtr request) {
  if (!request) return;
  // The epoch of this moment travels with the request, so one that is overtaken by closeAllLinks()
  // is recognised when it runs.
  postCall(m_site->taskThread(), this, &AudioLinkManager::runPostedRequest,
           PostedRequest{std::move(request), m_epoch.load()});
}

void AudioLinkManager::runPostedRequest(const PostedRequest& request) {
  if (request.epoch != m_epoch.load()) return;  // posted before the links closed
  handleRequestNow(*request.packet);
}

// Maps the request's uri to the policy that handles it and runs or queues it there. An unknown uri
// is ignored.
void AudioLinkManager::handleRequestNow(const IProtoPacket& request) {
  const uint32_t uri = request.getUri();
  // A closed channel does not look for proxies again by itself.
  if (m_closed && isInternal(uri)) return;
  LinkPolicyType type = LinkPolicyType::kNone;
  switch (uri) {
    case ps::PRequestMediaProxyViaLinkdRes::kUri:
    case ps::POnGetMediaProxyInfo::kUri:
      // Either list reply ends the wait for the first list, even if the policy then finds nothing
      // usable in it, and is counted for the failure report. The uris after the fallthrough do
      // neither.
      m_firstListTimer.reset();
      ++m_listsReceived;
      [[fallthrough]];
    case ps::PSessionProxyUpdate3::kUri:
    case ps::KMasterSlaveRecheckURI:
      ASDK_LOG("Receive uri:", uri, " for MASTER_SLAVE_MEDIA_PROXY");
      type = LinkPolicyType::kMasterSlave;
      break;
    case ps::PReconnectSess::kUri:
      ASDK_LOG("Receive PReconnectSess for MASTER_SLAVE_MEDIA_PROXY");
      type = LinkPolicyType::kMasterSlave;
      break;
    case ps::KMediaProxyRejectURI:
      ASDK_LOG("Receive KMediaProxyRejectURI for MASTER_SLAVE_MEDIA_PROXY");
      type = LinkPolicyType::kMasterSlave;
      break;
    case ps::KLossRateCheckURI:
    case ps::PApplyMediaDoubleRes::kUri:
    case ps::PDoubleVoice::kUri:
    case ps::PForceSingleVoice::kUri:
      ASDK_LOG("Receive uri:", uri, " for SIGNLE_DOUBLE_VOICE_SWITCH");
      type = LinkPolicyType::kSingleDouble;
      break;
    case ps::KAdjustNextStepURI:
    case ps::PAdjustMediaProxyInfo::kUri:
      ASDK_LOG("Receive uri:", uri, " for ADJUST_MEDIA_PROXY");
      type = LinkPolicyType::kAdjust;
      break;
    case ps::PForceConnectMediaProxy::kUri:
      ASDK_LOG("Receive PForceConnectMediaProxy for FORCE_MEDIA_PROXY");
      type = LinkPolicyType::kForce;
      break;
    case ps::PGetAllMediaProxyInfoRes::kUri:
      ASDK_LOG("Receive PGetAllMediaProxyInfoRes");
      type = LinkPolicyType::kBigChannel;
      break;
    case ps::KSetBigChannelParamURI:
      ASDK_LOG("Receive KSetBigChannelParamURI for BIG_CHANNEL_SELECT_MEDIA_PROXY");
      type = LinkPolicyType::kBigChannel;
      break;
    default:
      return;
  }
  execute(type, request);
}

void AudioLinkManager::execute(LinkPolicyType type, const IProtoPacket& request) {
  // Checked before the queue, so a request that no policy can run does not take up a place in it.
  if (getPolicy(type) == nullptr) {
    ASDK_LOG("AudioLinkManager::execute: no policy found for policyType ", static_cast<uint32_t>(type));
    return;
  }
  if (m_curPolicyType != LinkPolicyType::kNone) {
    logBusy();
    // While a policy is current, requests queue. The exception is a queue that has been waiting
    // longer than kMaxBusyMs: it is thrown away and the new request runs over the stuck policy.
    // With an empty queue the request always queues, however long the policy has been current,
    // since the time is counted from the first request waiting.
    if (m_pending.empty() || os::elapsedSince(m_busySince) <= kMaxBusyMs) {
      enqueue(type, request);
      return;
    }
    ASDK_LOG("AudioLinkManager::execute: pending-task-queue had been busy for 10 minutes!");
    m_pending.clear();
  }
  runPolicy(type, [&request](AudioLinkPolicy& policy, std::unique_ptr<AudioLinkCompOperation>& op) {
    return policy.execute(op, request);
  });
}

// Brings an operation's result back to the policy that started it. It owns the result from the
// first line, so it is freed on each way out.
void AudioLinkManager::execute(uint32_t policyType, AudioLinkOperationResult* result) {
  const std::unique_ptr<AudioLinkOperationResult> owned(result);
  if (!owned) return;
  const auto type = static_cast<LinkPolicyType>(policyType);
  // Such a result belongs to a policy that has been overridden or closed meanwhile, and must not
  // be fed to the current one.
  if (type != m_curPolicyType) {
    ASDK_LOG("AudioLinkManager::execute: error, policy mismatch: ", policyType, static_cast<uint32_t>(m_curPolicyType));
    return;
  }
  runPolicy(type, [&owned](AudioLinkPolicy& policy, std::unique_ptr<AudioLinkCompOperation>& op) {
    return policy.onOperationDone(op, *owned);
  });
}

// Runs one call into a policy and acts on its answer: true asks to go on with the operation left
// in op, false means the policy is done.
void AudioLinkManager::runPolicy(
    LinkPolicyType type, const std::function<bool(AudioLinkPolicy&, std::unique_ptr<AudioLinkCompOperation>&)>& call) {
  AudioLinkPolicy* policy = getPolicy(type);
  if (policy == nullptr) return;
  // Set before the call, so a request raised from inside the policy is queued behind it rather
  // than run within it.
  m_curPolicyType = type;
  m_ipMgr->setSortMode(static_cast<uint32_t>(type));
  std::unique_ptr<AudioLinkCompOperation> op;
  bool goOn = false;
  // Remembered because the call below may lead to closeAllLinks(), after which the policy's answer
  // no longer counts.
  const uint32_t epoch = m_epoch.load();
  try {
    goOn = call(*policy, op);
  } catch (const tav::UnpackError& error) {
    // A request that does not unpack must not keep its policy current, nor stop the queue behind it.
    ASDK_LOG("AudioLinkManager::execute: dropped a request that does not unpack for ", policyName(type), error.what());
    // Any operation made so far is discarded and the policy is treated as done, which lets the
    // next queued request run.
    op.reset();
    goOn = false;
  }
  // The host closed the channel from inside the policy's request: nothing of this run goes on.
  if (m_epoch.load() != epoch) return;
  handleAfterExecute(std::move(op), goOn);
}

void AudioLinkManager::handleAfterExecute(std::unique_ptr<AudioLinkCompOperation> op, bool goOn) {
  if (goOn && op) {
    // The policy stays current while the operation runs; its result comes back through execute().
    m_runner->start(std::move(op));
    return;
  }
  if (goOn) {
    ASDK_LOG("AudioLinkManager::handleAfterExecute: error, operation is NULL!");
    return;
  }
  // Every other policy leaves the master and slave to be checked afresh once it is done.
  if (m_curPolicyType != LinkPolicyType::kMasterSlave) queueRecheck();
  // Must be cleared before the next request is taken, or execute() would find a policy current and
  // put it back in the queue.
  m_curPolicyType = LinkPolicyType::kNone;
  runNextPending();
}

void AudioLinkManager::logBusy() const {
  ASDK_LOG("AudioLinkManager::execute: current policy not POLICY_NONE, policy/pending = ",
           static_cast<uint32_t>(m_curPolicyType), m_pending.size());
}

void AudioLinkManager::enqueue(LinkPolicyType type, const IProtoPacket& request) {
  // Only a request that enters an empty queue sets the time; later ones leave it, so it dates from
  // when the queue last began to fill.
  if (m_pending.empty()) m_busySince = os::nowMs();
  // The bytes are copied because the packet belongs to the caller and may be gone by the time its
  // turn comes.
  m_pending.push_back({type, std::string(request.getBytes())});
}

void AudioLinkManager::queueRecheck() {
  if (m_closed) return;
  // The finished policy is still current, so the check waits behind whatever queued meanwhile, however long that
  // has waited: the ten-minute rule gives up on a policy that never ends, and this one has ended. Run at once, it
  // would leave no policy current over its operation.
  ASDK_LOG("Receive uri:", ps::KMasterSlaveRecheckURI, " for MASTER_SLAVE_MEDIA_PROXY");
  logBusy();
  FakeEmptyMessage body;
  enqueue(LinkPolicyType::kMasterSlave, *makePacket(m_site->hostPool(), ps::KMasterSlaveRecheckURI, body));
}

// Unlike queueRecheck(), this goes the way of any request: it runs at once when no policy is
// current and queues otherwise.
void AudioLinkManager::requestRecheck() {
  FakeEmptyMessage body;
  PacketPtr request = makePacket(m_site->hostPool(), ps::KMasterSlaveRecheckURI, body);
  handleRequestNow(*request);
}

void AudioLinkManager::runNextPending() {
  if (m_pending.empty()) return;
  // Taken off the queue before it runs, since execute() may add to the queue or clear it. A policy
  // that finishes at once comes back here from handleAfterExecute(), so several requests can run
  // nested in one call.
  const PendingRequest next = std::move(m_pending.front());
  m_pending.pop_front();
  PacketPtr packet = makePacket(m_site->hostPool(), next.packet, kNoConnId);
  if (packet) execute(next.type, *packet);
}

void AudioLinkManager::onFirstListTimeout() {
  if (!m_firstListTimer) return;
  ASDK_LOG("Not received MediaProxyInfo in 5 seconds. Re-requesting ...");
  m_firstListTimer.reset();  // this very task, which touches nothing of itself after its callback
  // A master and slave policy that is already current needs no second push.
  if (m_curPolicyType != LinkPolicyType::kMasterSlave) requestRecheck();
}

void AudioLinkManager::onConnectMpFailed(uint32_t ip) {
  m_failedIps.insert(ip);
  // Counts failures, while the set above lists addresses: one proxy that fails twice adds two here
  // but appears once in the report.
  ++m_failCount;
  if (!isReportedFailCount(m_failCount)) return;
  ps::PReportConnectMpFail report;
  report.uid = m_site->uid();
  report.sid = m_site->sid();
  report.version = m_site->clientVersion();
  report.failCount = m_failCount;
  report.ips = m_failedIps;
  report.listsReceived = m_listsReceived;
  report.pendingRequests = static_cast<uint32_t>(m_pending.size());
  m_site->sendReport(ps::PReportConnectMpFail::kUri, report);
  ASDK_LOG("AudioLinkManager::onConnectMpFailed: send out PReportConnectMpFail notification");
}

// Builds a policy on first use and keeps it until closeAllLinks() empties the map. When the
// factory is missing or gives nothing, null is returned and nothing is stored, so the next request
// asks again.
AudioLinkPolicy* AudioLinkManager::getPolicy(LinkPolicyType type) {
  const auto found = m_policies.find(type);
  if (found != m_policies.end()) return found->second.get();
  if (!m_policyFactory) return nullptr;
  std::unique_ptr<AudioLinkPolicy> policy = m_policyFactory(type, *this);
  if (!policy) return nullptr;
  return m_policies.emplace(type, std::move(policy)).first->second.get();
}

// Turns the style into the request a server would send, 1 into PForceSingleVoice and 2 into
// PDoubleVoice, so that it passes through the same thread change and queue as the others. The
// local packet may die on return because handleRequest() clones it when it has to post.
void AudioLinkManager::setMediaTransStyle(uint32_t style) {
  switch (style) {
    case 0:
      ASDK_LOG("Received FREE_MEDIA transport style parameter but client doesn't support it any more");
      return;
    case 1: {
      ps::PForceSingleVoice command;
      command.on = true;
      PacketPtr request = makePacket(m_site->hostPool(), ps::PForceSingleVoice::kUri, command);
      handleRequest(request.get());
      return;
    }
    case 2: {
      ps::PDoubleVoice command;
      command.on = true;
      PacketPtr request = makePacket(m_site->hostPool(), ps::PDoubleVoice::kUri, command);
      handleRequest(request.get());
      return;
    }
    default:
      ASDK_LOG("Error, unrecognized value of media transport style: ", style);
  }
}
