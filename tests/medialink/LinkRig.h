#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audiosdk/ETSessEvent.h"
#include "audiosdk/SessRequest.h"
#include "foundation/AudioEventSignalTable.h"
#include "foundation/TaskGate.h"
#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkCompOperation.h"
#include "medialink/AudioLinkLoginHelper.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkOperationRunner.h"
#include "medialink/AudioLinkTcp.h"
#include "medialink/AudioLinkUdp.h"
#include "medialink/LinkEvents.h"
#include "medialink/MediaLinkSite.h"
#include "medialink/ProtoIPMgrEx.h"
#include "medialink/policy/AudioLinkPolicyUnitMasterSlave.h"
#include "medialink/policy/LinkPolicySite.h"
#include "platform/tamrin/AudioPacketPool.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoPacketPool.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "platform/tav/Errors.h"
#include "protocol/Link.h"
#include "protocol/ProxyList.h"
#include "protocol/StatisticsDetail.h"
#include "protocol/Voice.h"
#include "rig/ManualClock.h"
#include "rig/MediaProxy.h"
#include "rig/MemoryNetwork.h"
#include "rig/ProxyLinkService.h"

namespace linktest {

namespace ps = protocol::session;

inline constexpr uint32_t kUid = 7001, kSid = 880001, kLoginStamp = 4242;

/// What the links and the policies told the channel around them, and what the channel answers them; filled on the
/// task thread and the network's, read by the test.
struct SiteLog {
  static constexpr size_t kHeaderBytes = 10;

  std::mutex lock;  // guards everything below
  std::vector<uint32_t> dispatched;
  std::vector<ps::MediaLinkNews> linkNews;
  /// Reports as they go out: the URI and the packed body.
  std::vector<std::pair<uint32_t, std::string>> reports;
  std::vector<uint32_t> hostRequests;
  /// The URIs of the packets that the host was asked to send.
  std::vector<uint32_t> requestUris;
  bool forceTcp = false;
  uint32_t pid = 0;
  bool doubleResend = false;
  /// Called with each report's URI once it is written down, as the host's callback would be; not under the lock.
  std::function<void(uint32_t uri)> onReport;

  std::vector<ps::MediaLinkNews> news() {
    const std::lock_guard guard(lock);
    return linkNews;
  }
  std::vector<uint32_t> sentUris() {
    const std::lock_guard guard(lock);
    return requestUris;
  }
  /// The last report of that URI, unpacked.
  template <class R>
  R lastReport() {
    const std::lock_guard guard(lock);
    R record;
    for (const auto& [uri, bytes] : reports) {
      if (uri == R::kUri) ProtoHelper::unpack(bytes, record);
    }
    return record;
  }
  size_t reportCount(uint32_t uri) {
    const std::lock_guard guard(lock);
    return static_cast<size_t>(
        std::count_if(reports.begin(), reports.end(), [uri](const auto& report) { return report.first == uri; }));
  }
};

/// A channel as far as the links can tell: the rig's task thread behind a gate, two pools, and a log.
class TestSite final : public MediaLinkSite {
 public:
  TestSite(TaskGate& gate, IProtoPacketPool& hostPool, IProtoPacketPool& audioPool, SiteLog& log)
      : m_gate(gate), m_hostPool(hostPool), m_audioPool(audioPool), m_log(log), m_helper([this] { return fields(); }) {}

  IProtoTaskThread& taskThread() override { return m_gate; }
  bool isOnTaskThread() override { return m_gate.isInside(); }
  void keepWhileRunning(std::shared_ptr<void> object) override { m_gate.keepUntilLeft(std::move(object)); }
  IProtoPacketPool& hostPool() override { return m_hostPool; }
  IProtoPacketPool& audioPool() override { return m_audioPool; }
  void dispatch(IProtoPacket& packet) override {
    const std::lock_guard guard(m_log.lock);
    m_log.dispatched.push_back(packet.getUri());
  }
  AudioLinkLoginHelper& loginHelper() override { return m_helper; }
  protocol::IProxy* proxySetting() override { return nullptr; }
  bool isForceTcp() override {
    const std::lock_guard guard(m_log.lock);
    return m_log.forceTcp;
  }
  void postSessEvent(std::unique_ptr<ps::ETSessEvent> event) override {
    const std::lock_guard guard(m_log.lock);
    if (const auto* news = dynamic_cast<const ps::ETMediaLinkEvent*>(event.get())) m_log.linkNews.push_back(news->news);
  }
  void hostRequest(const ps::SessRequest& request) override {
    const std::lock_guard guard(m_log.lock);
    m_log.hostRequests.push_back(request.code);
    if (const auto* send = dynamic_cast<const ps::SessRequestSend*>(&request)) m_log.requestUris.push_back(send->uri);
  }
  void sendReport(uint32_t uri, const tav::Marshallable& record) override {
    std::string body = ProtoHelper::ProtoToString(uri, record).substr(SiteLog::kHeaderBytes);
    {
      const std::lock_guard guard(m_log.lock);
      m_log.reports.emplace_back(uri, std::move(body));
    }
    if (m_log.onReport) m_log.onReport(uri);
  }
  StatEventSink* statEvents() override { return nullptr; }
  AudioEventSignalTable* eventSignals() override { return &signals; }
  std::unique_ptr<UdpLinkStat> makeUdpLinkStat(AudioLinkUdp& /*link*/) override { return nullptr; }
  uint32_t uid() override { return kUid; }
  uint32_t sid() override { return kSid; }
  uint32_t pid() override {
    const std::lock_guard guard(m_log.lock);
    return m_log.pid;
  }
  uint32_t ispType() override { return 1; }
  uint32_t areaType() override { return 2; }
  std::string clientVersion() override { return "7.1.0"; }
  uint32_t parentChannelId(uint32_t pid) override { return pid == 0 ? 0 : kSid; }
  bool isSessionDoubleResend() override {
    const std::lock_guard guard(m_log.lock);
    return m_log.doubleResend;
  }
  void saveRecorderAddr(uint32_t /*ip*/, uint16_t /*port*/) override {}

  /// What the channel's statistics would hear.
  AudioEventSignalTable signals;

 private:
  LinkLoginFields fields() {
    LinkLoginFields fields;
    fields.uid = kUid;
    fields.sid = kSid;
    fields.pid = pid();
    fields.loginStamp = kLoginStamp;
    fields.cookie = "cookie";
    fields.clientVersion = "7.1.0";
    return fields;
  }

  TaskGate& m_gate;
  IProtoPacketPool& m_hostPool;
  IProtoPacketPool& m_audioPool;
  SiteLog& m_log;
  AudioLinkLoginHelper m_helper;
};

/// The channel's settings that the policies read, as a test sets them.
class TestPolicySite final : public LinkPolicySite {
 public:
  uint32_t mediaTransType() override { return transType; }
  bool hasAudioHandler() override { return true; }
  bool isGetMediaProxyFromLinkd() override { return false; }
  uint32_t wanIp() override { return 0; }
  std::map<uint32_t, LinkLossEntry> linkLossRates() override { return lossRates; }
  uint32_t randomDraw() override { return 0; }
  uint32_t bigChannelParam() override { return param; }
  std::vector<IspTestTarget> ispTestTargets() override { return targets; }

  std::map<uint32_t, LinkLossEntry> lossRates;
  uint32_t transType = 0;
  uint32_t param = 0;
  std::vector<IspTestTarget> targets;
};

/// A policy that only writes down the requests it was given, and on which thread.
struct PolicyLog {
  std::vector<std::pair<LinkPolicyType, uint32_t>> requests;
  /// The ends of the operations, as the policy heard them.
  std::vector<AudioLinkOperationResult> results;
  bool offTaskThread = false;
  /// Policies of these types answer "go on" with no operation, and so stay current.
  std::vector<LinkPolicyType> stayCurrent;
  bool throwUnpack = false;
  /// The manager gets no policy at all, and so never changes its own.
  bool makeNone = false;
  /// The master/slave policy is the module's own, over the rig's policy site; the others only write down.
  bool realMasterSlave = false;
};

class RecordingPolicy final : public AudioLinkPolicy {
 public:
  RecordingPolicy(LinkPolicyType type, PolicyLog& log, MediaLinkSite& site)
      : AudioLinkPolicy(type), m_log(log), m_site(site) {}
  bool onOperationDone(std::unique_ptr<AudioLinkCompOperation>& /*next*/,
                       const AudioLinkOperationResult& result) override {
    m_log.results.push_back(result);
    return false;
  }
  bool execute(std::unique_ptr<AudioLinkCompOperation>& /*next*/, const IProtoPacket& request) override {
    if (!m_site.isOnTaskThread()) m_log.offTaskThread = true;
    m_log.requests.emplace_back(type(), request.getUri());
    if (m_log.throwUnpack) throw tav::UnpackError("a request cut short");
    return std::find(m_log.stayCurrent.begin(), m_log.stayCurrent.end(), type()) != m_log.stayCurrent.end();
  }

 private:
  PolicyLog& m_log;
  MediaLinkSite& m_site;
};

/// The link events that the manager emits for the statistics, as they heard them.
class LinkEventLog final : public AudioEventSubscriber {
 public:
  void subscribe(AudioEventSignalTable& signals) override { signals.connect(this, &LinkEventLog::onLinkEvent); }

  /// Whether some event said that a link of that id closed.
  bool heardClosed(uint32_t linkId) const {
    return std::any_of(m_heard.begin(), m_heard.end(), [&](const AudioEventMessage_LinkEvent& event) {
      return event.linkId == linkId && event.state == LinkState::kClosed;
    });
  }

 private:
  void onLinkEvent(const AudioEventMessage_LinkEvent& event) { m_heard.push_back(event); }

  std::vector<AudioEventMessage_LinkEvent> m_heard;
};

/// A unit that keeps every link event of its comp, and on which thread it came.
struct UnitLog {
  std::vector<ETLinkEvent> events;
  bool offTaskThread = false;
};

class RecordingUnit final : public AudioLinkOperationUnit {
 public:
  RecordingUnit(UnitLog& log, MediaLinkSite& site) : m_log(log), m_site(site) {}
  std::unique_ptr<AudioLinkOperationResult> handleEvent(const ETLinkEvent& event) override {
    if (!m_site.isOnTaskThread()) m_log.offTaskThread = true;
    m_log.events.push_back(event);
    return nullptr;
  }
  bool isDone() const override { return false; }

 private:
  UnitLog& m_log;
  MediaLinkSite& m_site;
};

inline std::vector<uint32_t> uris(std::initializer_list<uint32_t> list) { return list; }

/// The clock, the in-memory network, the task thread behind the channel's gate, and a link manager over them whose
/// policies only write down what they were asked. A policy test makes the policy it watches over the manager.
/// Proxies live at made-up addresses of the in-memory network.
class LinkRig : public ::testing::Test {
 protected:
  /// Where the in-memory network puts the module's own sockets.
  static constexpr uint32_t kLocalIp = os::ipv4(127, 0, 0, 1);
  static constexpr uint32_t kProxyA = os::ipv4(10, 1, 0, 1);
  static constexpr uint32_t kProxyB = os::ipv4(10, 1, 0, 2);
  static constexpr uint16_t kTcpPort = 4001, kUdpPort = 5001;

  LinkRig() {
    os::setNetwork(&network);
    auto owned = std::make_unique<TestSite>(gate, hostPool, audioPool, siteLog);
    site = owned.get();
    manager = std::make_unique<AudioLinkManager>(
        std::move(owned), [this](LinkPolicyType type, AudioLinkManager& links) -> std::unique_ptr<AudioLinkPolicy> {
          if (policyLog.makeNone) return nullptr;
          if (policyLog.realMasterSlave && type == LinkPolicyType::kMasterSlave) {
            return std::make_unique<AudioLinkPolicyUnitMasterSlave>(links, policySite);
          }
          return std::make_unique<RecordingPolicy>(type, policyLog, *this->site);
        });
  }

  ~LinkRig() override {
    // What waits at the gate goes while the pools are there; the manager's timers leave a gate that still stands.
    gate.stop();
    manager.reset();
    proxies.clear();
    responders.clear();
    os::setNetwork(nullptr);
  }

  /// The first proxy list comes, as it does for every channel, so that its timer keeps out of what a test watches.
  void SetUp() override {
    ps::POnGetMediaProxyInfo list;
    PacketPtr request = makePacket(hostPool, ps::POnGetMediaProxyInfo::kUri, list);
    manager->handleRequest(request.get());
    clock.settle();
    policyLog.requests.clear();
  }

  /// The proxy list's entry of that IP, or null.
  ProtoIPInfoEx* listed(uint32_t ip) {
    for (uint32_t i = 0; i < manager->proxyList().getCount(); ++i) {
      if (ProtoIPInfoEx* entry = manager->proxyList().getAt(i); entry->getIP() == ip) return entry;
    }
    return nullptr;
  }

  /// A proxy at `ip` with the link service, listening on the usual ports.
  rig::MediaProxy& addProxy(uint32_t ip, uint16_t tcpPort = kTcpPort, uint16_t udpPort = kUdpPort) {
    auto proxy = std::make_unique<rig::MediaProxy>(network, os::Endpoint{ip, tcpPort}, os::Endpoint{ip, udpPort});
    proxy->addService(std::make_unique<rig::ProxyLinkService>(*proxy));
    proxies.push_back(std::move(proxy));
    return *proxies.back();
  }

  ProtoIPInfoEx* entry(uint32_t ip, const std::vector<uint16_t>& tcpPorts = {kTcpPort},
                       const std::vector<uint16_t>& udpPorts = {kUdpPort}) {
    return manager->proxyList().addOrFind(ip, tcpPorts, udpPorts);
  }

  /// Answers each datagram at `at` with what `answer` makes of it (nothing for an empty answer), and notes when it
  /// came.
  void respond(os::Endpoint at, std::function<std::string(std::string_view)> answer) {
    auto* slot = &responders.emplace_back();
    *slot = network.openDatagram(
        at, [this, slot, at, answer = std::move(answer)](os::Endpoint from, std::string_view bytes) {
          heard.push_back({clock.elapsedMs(), at.ip});
          const std::string reply = answer(bytes);
          if (!reply.empty()) (*slot)->sendTo(from, reply);
        });
  }

  /// The operation that a policy made, as the runner would get it.
  static const AudioLinkBaseCompOperation& op(const std::unique_ptr<AudioLinkCompOperation>& made) {
    const auto* base = dynamic_cast<const AudioLinkBaseCompOperation*>(made.get());
    if (base == nullptr) throw std::logic_error("no operation");
    return *base;
  }

  /// A comp in the table and the role's slot, as a policy would open it; not yet logging in.
  AudioLinkComp& openComp(ProtoIPInfo* ip, AudioLinkRole role) {
    AudioLinkComp* comp = manager->createComp(ip, static_cast<uint32_t>(role));
    EXPECT_TRUE(manager->addComp(comp));
    if (role == AudioLinkRole::kMaster || role == AudioLinkRole::kSlave) {
      manager->updateRole(comp, static_cast<uint32_t>(role));
    }
    return *comp;
  }

  /// Opens a master on kProxyA and a slave on kProxyB, both listed already, and logs both in on both transports; the
  /// slave's UDP link carries voice when `slaveUdpIsMaster`.
  void openMasterAndSlave(bool slaveUdpIsMaster, AudioLinkComp*& master, AudioLinkComp*& slave) {
    master = &openComp(entry(kProxyA), AudioLinkRole::kMaster);
    manager->roleFlags().setBit(AudioLinkRole::kSlave, Transport::kUdp, !slaveUdpIsMaster);
    slave = &openComp(entry(kProxyB), AudioLinkRole::kSlave);
    ASSERT_TRUE(master->loginTcp());
    ASSERT_TRUE(slave->loginTcp());
    clock.advance(10);
    ASSERT_TRUE(master->isLoggedIn(Transport::kUdp));
    ASSERT_TRUE(slave->isLoggedIn(Transport::kUdp));
  }

  /// Watches a comp's link events as a unit of an operation would.
  void watch(const AudioLinkComp& comp) {
    manager->runner().registerUnit(comp.getLinkId(), std::make_unique<RecordingUnit>(unitLog, *site));
  }

  std::vector<std::pair<Transport, LinkState>> unitEvents() const {
    std::vector<std::pair<Transport, LinkState>> events;
    for (const ETLinkEvent& event : unitLog.events) events.emplace_back(event.transport, event.state);
    return events;
  }

  rig::ManualClock clock;
  rig::MemoryNetwork network;
  ProtoTaskThread taskThread;
  TaskGate gate{taskThread};
  ProtoPacketPool hostPool;
  AudioPacketPool audioPool;
  SiteLog siteLog;
  PolicyLog policyLog;
  UnitLog unitLog;
  TestPolicySite policySite;
  TestSite* site = nullptr;
  std::vector<std::unique_ptr<rig::MediaProxy>> proxies;
  /// A datagram that came to a responder: when, and to which IP.
  struct Heard {
    uint64_t atMs;
    uint32_t ip;
  };
  std::deque<std::unique_ptr<os::IDatagramSocket>> responders;
  std::vector<Heard> heard;
  std::unique_ptr<AudioLinkManager> manager;
};

/// A policy test's rig: no proxy list comes first and the manager makes no policies, so that the comps and the
/// policy under test are all there is.
class PolicyRig : public LinkRig {
 protected:
  PolicyRig() { policyLog.makeNone = true; }
  void SetUp() override {}
};

}  // namespace linktest
