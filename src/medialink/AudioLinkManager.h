#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "foundation/AudioEventMessage.h"
#include "foundation/Tasks.h"
#include "medialink/AudioLinkPolicy.h"
#include "platform/os/SharedMutex.h"
#include "platform/tamrin/IProtoPacket.h"
#include "protocol/StatisticsTracking.h"

class AudioLinkBase;
class AudioLinkComp;
class AudioLinkOperationRunner;
class AudioLinkRoleFlags;
class MediaLinkSite;
class ProtoIPInfo;
class ProtoIPMgrEx;
class Voxtra;
struct AudioEventMessage_SignalMsg;
struct ETLinkEvent;
struct LinkThreadEvent;

namespace tav {
struct Marshallable;
}

namespace protocol::session {
struct PAudioMediaLinkStat;
struct SessRequest;
}  // namespace protocol::session

/// The link table's two slots, as `AudioLinkManager::getRoleComp` and `getRoleCompId` number them.
inline constexpr uint32_t kMasterSlot = 0, kSlaveSlot = 1;

/// The channel's links to its media proxies: the table of comps with the master and slave slots, routing of outgoing
/// packets by URI, the links' events, and the policies that choose proxies, one at a time with a queue of the
/// requests that wait.
///
/// Threads: the table, the policies and the operations belong to the task thread; a request that arrives on another
/// thread is copied and posted there. Sending is allowed from any thread and reads the table under a reader lock; a
/// comp leaves the table under the writer lock and is closed outside it. No thread takes the reader lock twice.
class AudioLinkManager {
 public:
  using PolicyFactory = std::function<std::unique_ptr<AudioLinkPolicy>(LinkPolicyType, AudioLinkManager&)>;

  struct UdpTimeouts {
    uint32_t keepAliveMs = 0, noDataMs = 0;
  };

  static constexpr uint32_t kFirstListWaitMs = 5000;
  /// A queue that has waited longer is given up, and the new request runs.
  static constexpr uint32_t kMaxBusyMs = 600000;

  /// Over the channel's workers.
  explicit AudioLinkManager(Voxtra* owner);
  /// Over the site given; the policies come from `factory`, and without one there are none.
  explicit AudioLinkManager(std::unique_ptr<MediaLinkSite> site, PolicyFactory factory = {});
  ~AudioLinkManager();
  AudioLinkManager(const AudioLinkManager&) = delete;
  AudioLinkManager& operator=(const AudioLinkManager&) = delete;

  // What the rest of the channel uses.

  /// Any thread: packs the record with the host's pool and routes it.
  void send(uint32_t uri, const tav::Marshallable& record);
  /// Any thread: routes a packed packet by its URI. The caller keeps the packet; null is ignored.
  void sendPacket(IProtoPacket* packet);
  /// A proxy list, a voice-mode command or an internal request, from any thread. The caller keeps the packet. Null
  /// and unknown URIs are ignored.
  void handleRequest(IProtoPacket* request);
  /// Leaves every proxy and drops the waiting requests, the running operation and the timers' waits. Task thread,
  /// or a thread that holds the channel's gate.
  void closeAllLinks();
  void setUdpLinkTimeouts(uint32_t keepAliveMs, uint32_t noDataMs);
  UdpTimeouts getUdpLinkTimeouts() const { return {m_udpKeepAliveMs.load(), m_udpNoDataMs.load()}; }
  void setMediaTransStyle(uint32_t style);
  void getMediaLinkStat(protocol::session::PAudioMediaLinkStat& stat);
  MediaLinkPingStat* getPingStat() { return &m_pingStat; }
  /// The link id of the role comp with a link of that connection, or 0xFFFFFFFF.
  uint32_t getCompIdByConnId(uint32_t connId);
  /// 0 without a master.
  uint32_t getMasterIp();
  /// The link id of the comp in role slot 0 (master) or 1 (slave); 0xFFFFFFFF when the slot is empty. Task thread.
  uint32_t getRoleCompId(uint32_t role);
  /// Entries of the proxy list. Task thread.
  uint32_t getProxyCount();
  /// Proxy lists received since the channel began. Task thread.
  uint32_t getListsReceived() const { return m_listsReceived; }

  // What the links, comps, operations and policies use.

  MediaLinkSite& site() const { return *m_site; }
  ProtoIPMgrEx& proxyList() const { return *m_ipMgr; }
  AudioLinkRoleFlags& roleFlags() const { return *m_roleFlags; }
  AudioLinkOperationRunner& runner() const { return *m_runner; }
  uint32_t getSGroupId() const { return m_sGroupId.load(); }
  void setSGroupId(uint32_t group) { m_sGroupId = group; }
  LinkPolicyType getCurPolicyType() const { return m_curPolicyType; }
  /// Requests waiting for the running policy. Task thread.
  uint32_t getPendingCount() const { return static_cast<uint32_t>(m_pending.size()); }

  /// Slot 0 master, 1 slave; null when empty. Task thread, or under the reader lock (`ReadLock`).
  AudioLinkComp* getRoleComp(uint32_t role);
  /// Counts the changes of what a role comp's answers rest on: the slots, a link's connection and a link's mode. An
  /// answer read under the reader lock after a count was read stays true while the count stays; any thread.
  uint32_t getLinkGeneration() const { return m_linkGeneration.load(std::memory_order_acquire); }
  /// After such a change: released, so that a reader who sees the new count sees the change.
  void noteLinkChange() { m_linkGeneration.fetch_add(1, std::memory_order_release); }
  AudioLinkComp* createComp(ProtoIPInfo* ip, uint32_t role);
  /// Takes the comp over; false (and the comp is destroyed) when its id is in the table already.
  bool addComp(AudioLinkComp* comp);
  AudioLinkComp* findComp(uint32_t linkId);
  AudioLinkComp* findCompByIpInfo(ProtoIPInfo* ip);
  bool removeComp(AudioLinkComp* comp);
  bool updateRole(AudioLinkComp* comp, uint32_t role);
  bool removeRole(AudioLinkComp* comp, uint32_t slot);
  bool removeRoleOf(AudioLinkComp* comp);
  void closeLink(AudioLinkComp* comp);
  void sendToRoleLink(IProtoPacket* packet, uint32_t role, uint32_t transport);

  /// From the network threads: the event is handled on the task thread.
  void queueLinkThreadEvent(std::unique_ptr<LinkThreadEvent> event);
  void postLinkEvent(std::unique_ptr<ETLinkEvent> event);
  void countConnect(AudioLinkBase* link);
  void countPingSent(Transport transport);
  void countPingAnswered(Transport transport);
  void saveRecorderAddr(AudioLinkComp* comp, Transport transport, uint32_t ip, uint16_t port);
  void postHostRequest(std::unique_ptr<protocol::session::SessRequest> request);
  void queueSignalMsg(AudioEventMessage_SignalMsg* message);
  void getFailedIps(std::vector<uint32_t>& ips);
  /// A request built on the task thread's behalf, run there as it comes; dropped if the links close first.
  void postRequest(PacketPtr request);

  /// A composite operation is over; takes the result over.
  void execute(uint32_t policyType, AudioLinkOperationResult* result);
  void runNextPending();
  void onFirstListTimeout();
  void onConnectMpFailed(uint32_t ip);

  /// Holds the table still for a reader on any thread. Never taken twice by one thread.
  class ReadLock {
   public:
    explicit ReadLock(const AudioLinkManager& manager) : m_lock(manager.m_tableLock) {}

   private:
    std::shared_lock<os::SharedMutex> m_lock;
  };

 private:
  struct PendingRequest {
    LinkPolicyType type;
    /// The whole packet, URI and result code with its bytes.
    std::string packet;
  };
  struct PostedRequest {
    PacketPtr packet;
    uint32_t epoch;
  };
  struct Dropped;

  void handleLinkThreadEvent();
  void handleLinkEvent(const ETLinkEvent& event);
  /// Tells the statistics, at once, how one of the comp's links stands.
  void emitLinkEvent(uint32_t linkId, Transport transport, LinkState state);
  void runPostedRequest(const PostedRequest& request);
  void deliverHostRequest(const std::unique_ptr<protocol::session::SessRequest>& request);
  void handleRequestNow(const IProtoPacket& request);
  /// Runs the policy on the request, or queues the request while another policy is current.
  void execute(LinkPolicyType type, const IProtoPacket& request);
  void runPolicy(LinkPolicyType type,
                 const std::function<bool(AudioLinkPolicy&, std::unique_ptr<AudioLinkCompOperation>&)>& call);
  /// What follows a policy's answer: its operation runs, or the policy is done and the next request runs.
  void handleAfterExecute(std::unique_ptr<AudioLinkCompOperation> op, bool goOn);
  void requestRecheck();
  /// Says that a request meets a current policy.
  void logBusy() const;
  /// Appends to the pending queue, noting when it stopped being empty.
  void enqueue(LinkPolicyType type, const IProtoPacket& request);
  /// The re-check that a policy leaves as it ends, behind the requests that wait.
  void queueRecheck();
  void checkMasterUdpLinks();
  void onUnhandledLinkClose(AudioLinkComp& comp, const ETLinkEvent& event);
  AudioLinkPolicy* getPolicy(LinkPolicyType type);
  bool sendOverUdp(const IProtoPacket& packet);
  void sendOverMaster(const IProtoPacket& packet, Transport transport);
  /// Empties both slots and the table, and gives the comps to the caller to close outside the lock.
  std::vector<std::unique_ptr<AudioLinkComp>> takeAllComps();
  /// Where a close puts what it drops, which the running task may still be using.
  std::shared_ptr<Dropped> dropBox();

  std::unique_ptr<MediaLinkSite> m_site;
  PolicyFactory m_policyFactory;
  std::map<LinkPolicyType, std::unique_ptr<AudioLinkPolicy>> m_policies;
  std::unique_ptr<ProtoIPMgrEx> m_ipMgr;

  // The table and the slots change on the task thread under the writer lock; other threads read them under the
  // reader lock. Slots are atomic so that the task thread reads them without a lock while a sender reads too.
  mutable os::SharedMutex m_tableLock;
  std::array<std::atomic<AudioLinkComp*>, 2> m_roleComps{};
  std::atomic<uint32_t> m_linkGeneration{0};
  std::map<uint32_t, std::unique_ptr<AudioLinkComp>> m_links;
  uint32_t m_nextLinkId = 0;

  std::atomic<uint32_t> m_sGroupId{0};
  LinkPolicyType m_curPolicyType = LinkPolicyType::kNone;  // Task thread, as is everything of the requests.
  std::deque<PendingRequest> m_pending;
  uint32_t m_busySince = 0;
  /// Counts the closes, so that a request posted before one is dropped.
  std::atomic<uint32_t> m_epoch{0};
  bool m_closed = false;
  /// What the closes of the running task dropped, held by the channel's gate until that task is over.
  std::weak_ptr<Dropped> m_dropped;

  std::mutex m_eventLock;  // guards m_linkThreadEvents
  std::deque<std::unique_ptr<LinkThreadEvent>> m_linkThreadEvents;

  std::unique_ptr<AudioLinkRoleFlags> m_roleFlags;
  std::unique_ptr<AudioLinkOperationRunner> m_runner;
  std::unique_ptr<AudioTimerTask<AudioLinkManager>> m_firstListTimer;
  std::atomic<uint32_t> m_udpKeepAliveMs{0}, m_udpNoDataMs{0};

  std::mutex m_countLock;  // guards both connect-count maps
  std::map<uint32_t, uint32_t> m_udpConnectCounts, m_tcpConnectCounts;
  MediaLinkPingStat m_pingStat;
  std::set<uint32_t> m_failedIps;
  uint32_t m_failCount = 0;
  uint32_t m_listsReceived = 0;
};
