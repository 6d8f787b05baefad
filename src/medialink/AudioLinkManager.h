#pragma once

#include <cstdint>
#include <vector>

class AudioLinkBase;
class AudioLinkBaseCompOperation;
class AudioLinkComp;
class AudioLinkOperationResult;
class IProtoPacket;
class ProtoIPInfo;
class Voxtra;
struct AudioEventMessage_SignalMsg;
struct ETLinkEvent;
struct LinkThreadEvent;

namespace tav {
struct Marshallable;
}

namespace protocol::session {
struct MediaLinkPingStat;
struct PAudioMediaLinkStat;
struct SessRequest;
}  // namespace protocol::session

/// The channel's links to its media proxies: the table of comps with the master and slave slots, routing of outgoing
/// packets by URI, the links' events, and the policies that choose proxies, one at a time with a queue of the
/// requests that wait.
///
/// Threads: the table, the policies and the operations belong to the task thread. Sending is allowed from any thread
/// and reads the table under a reader lock; a comp leaves the table under the writer lock and is closed outside it.
class AudioLinkManager {
 public:
  explicit AudioLinkManager(Voxtra* owner);
  ~AudioLinkManager();

  // What the rest of the channel uses.

  /// Any thread: packs the record with the host's pool and routes it.
  void send(uint32_t uri, const tav::Marshallable& record);
  /// Any thread: routes a packed packet by its URI. The caller keeps the packet; null is ignored.
  void sendPacket(IProtoPacket* packet);
  /// A proxy list, a voice-mode command or an internal request. Null and unknown URIs are ignored.
  void handleRequest(IProtoPacket* request);
  /// Leaves every proxy and drops the waiting requests, the running operation and the timers' waits.
  void closeAllLinks();
  void setUdpLinkTimeouts(uint32_t keepAliveMs, uint32_t noDataMs);
  void setMediaTransStyle(uint32_t style);
  void getMediaLinkStat(protocol::session::PAudioMediaLinkStat& stat);
  protocol::session::MediaLinkPingStat* getPingStat();
  /// The link id of the role comp with a link of that connection, or 0xFFFFFFFF.
  uint32_t getCompIdByConnId(uint32_t connId);
  /// 0 without a master.
  uint32_t getMasterIp();
  /// The link id of the comp in role slot 0 (master) or 1 (slave); 0xFFFFFFFF when the slot is empty. Task thread.
  uint32_t getRoleCompId(uint32_t role);
  /// Entries of the proxy list. Task thread.
  uint32_t getProxyCount();
  /// Requests waiting for the running policy. Task thread.
  uint32_t getPendingCount();
  /// Proxy lists received since the channel began. Task thread.
  uint32_t getListsReceived();

  // What the links, comps, operations and policies use.

  /// Slot 0 master, 1 slave; null when empty. No lock: the task thread's view.
  AudioLinkComp* getRoleComp(uint32_t role);
  AudioLinkComp* createComp(ProtoIPInfo* ip, uint32_t role);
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
  void queueLinkThreadEvent(LinkThreadEvent* event);
  void postLinkEvent(ETLinkEvent* event);
  void countConnect(AudioLinkBase* link);
  void countPingSent(uint32_t transport);
  void countPingAnswered(uint32_t transport);
  void saveRecorderAddr(AudioLinkComp* comp, uint32_t transport, uint32_t ip, uint16_t port);
  void postHostRequest(protocol::session::SessRequest* request);
  void queueSignalMsg(AudioEventMessage_SignalMsg* message);
  void getFailedIps(std::vector<uint32_t>& ips);

  void execute(uint32_t policyType, IProtoPacket* request);
  void execute(uint32_t policyType, AudioLinkOperationResult* result);
  void handleAfterExecute(AudioLinkBaseCompOperation* op, bool goOn);
  void runNextPending();
  void onFirstListTimeout();
  void onConnectMpFailed(uint32_t ip);
};
