#pragma once

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "audiosdk/SessRequest.h"
#include "foundation/TaskGate.h"
#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkCompOperation.h"
#include "medialink/AudioLinkLoginHelper.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/MediaLinkSite.h"
#include "medialink/ProtoIPMgrEx.h"
#include "medialink/policy/LinkPolicySite.h"
#include "platform/tamrin/AudioPacketPool.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoPacketPool.h"
#include "platform/tamrin/ProtoTaskThread.h"
#include "rig/ManualClock.h"
#include "rig/MemoryNetwork.h"

namespace policytest {

inline constexpr uint32_t kUid = 7001, kSid = 880001;

/// What the host got from the policies: requests with their URIs, and reports packed as they go out.
struct HostLog {
  std::vector<uint32_t> requestUris;
  std::vector<std::pair<uint32_t, std::string>> reports;

  /// The last report of that URI, unpacked.
  template <class R>
  R lastReport() const {
    R record;
    for (const auto& [uri, bytes] : reports) {
      if (uri == R::kUri) ProtoHelper::unpack(bytes, record);
    }
    return record;
  }
  size_t reportCount(uint32_t uri) const {
    size_t count = 0;
    for (const auto& report : reports) count += report.first == uri ? 1 : 0;
    return count;
  }
};

/// A channel as far as the links and the policies can tell: the rig's task thread behind a gate, two pools, and
/// what the host hears.
class RigSite final : public MediaLinkSite {
 public:
  static constexpr size_t kHeaderBytes = 10;

  RigSite(TaskGate& gate, IProtoPacketPool& hostPool, IProtoPacketPool& audioPool, HostLog& log)
      : m_gate(gate), m_hostPool(hostPool), m_audioPool(audioPool), m_log(log), m_helper([] {
          LinkLoginFields fields;
          fields.uid = kUid;
          fields.sid = kSid;
          return fields;
        }) {}

  IProtoTaskThread& taskThread() override { return m_gate; }
  bool isOnTaskThread() override { return m_gate.isInside(); }
  IProtoPacketPool& hostPool() override { return m_hostPool; }
  IProtoPacketPool& audioPool() override { return m_audioPool; }
  void dispatch(IProtoPacket& /*packet*/) override {}
  AudioLinkLoginHelper& loginHelper() override { return m_helper; }
  protocol::IProxy* proxySetting() override { return nullptr; }
  bool isForceTcp() override { return false; }
  void postSessEvent(std::unique_ptr<protocol::session::ETSessEvent> /*event*/) override {}
  void hostRequest(const protocol::session::SessRequest& request) override {
    if (const auto* send = dynamic_cast<const protocol::session::SessRequestSend*>(&request)) {
      m_log.requestUris.push_back(send->uri);
    }
  }
  void sendReport(uint32_t uri, const tav::Marshallable& record) override {
    m_log.reports.emplace_back(uri, ProtoHelper::ProtoToString(uri, record).substr(kHeaderBytes));
  }
  StatEventSink* statEvents() override { return nullptr; }
  AudioEventSignalTable* eventSignals() override { return nullptr; }
  std::unique_ptr<UdpLinkStat> makeUdpLinkStat(AudioLinkUdp& /*link*/) override { return nullptr; }
  uint32_t uid() override { return kUid; }
  uint32_t sid() override { return kSid; }
  uint32_t pid() override { return 0; }
  uint32_t ispType() override { return 1; }
  uint32_t areaType() override { return 2; }
  std::string clientVersion() override { return "7.1.0"; }
  uint32_t parentChannelId(uint32_t /*pid*/) override { return 0; }
  bool isSessionDoubleResend() override { return false; }
  void saveRecorderAddr(uint32_t /*ip*/, uint16_t /*port*/) override {}

 private:
  TaskGate& m_gate;
  IProtoPacketPool& m_hostPool;
  IProtoPacketPool& m_audioPool;
  HostLog& m_log;
  AudioLinkLoginHelper m_helper;
};

/// The channel's settings as a test sets them.
class RigPolicySite final : public LinkPolicySite {
 public:
  uint32_t mediaTransType() override { return 0; }
  bool hasAudioHandler() override { return true; }
  bool isGetMediaProxyFromLinkd() override { return false; }
  uint32_t wanIp() override { return 0; }
  std::map<uint32_t, LinkLossEntry> linkLossRates() override { return lossRates; }
  uint32_t randomUpTo(uint32_t /*max*/) override { return 0; }
  uint32_t bigChannelParam() override { return param; }
  std::vector<IspTestTarget> ispTestTargets() override { return targets; }

  std::map<uint32_t, LinkLossEntry> lossRates;
  uint32_t param = 0;
  std::vector<IspTestTarget> targets;
};

/// The clock, the in-memory network, the task thread behind a gate, and a link manager with no policies of its
/// own: a test makes the policy it watches over the manager. Proxies live at made-up addresses.
class PolicyRig : public ::testing::Test {
 protected:
  static constexpr uint32_t kPingerIp = os::ipv4(127, 0, 0, 1);

  PolicyRig() {
    os::setNetwork(&network);
    manager = std::make_unique<AudioLinkManager>(std::make_unique<RigSite>(gate, hostPool, audioPool, host),
                                                 [](LinkPolicyType, AudioLinkManager&) { return nullptr; });
  }
  ~PolicyRig() override {
    gate.stop();
    manager.reset();
    responders.clear();
    os::setNetwork(nullptr);
  }

  ProtoIPInfoEx* entry(uint32_t ip, std::vector<uint16_t> udpPorts = {5001}) {
    return manager->proxyList().addOrFind(ip, {4001}, udpPorts);
  }
  /// A comp in the table and the role's slot, not logging in.
  AudioLinkComp& openComp(ProtoIPInfo* ip, AudioLinkRole role) {
    AudioLinkComp* comp = manager->createComp(ip, static_cast<uint32_t>(role));
    EXPECT_TRUE(manager->addComp(comp));
    manager->updateRole(comp, static_cast<uint32_t>(role));
    return *comp;
  }
  /// Answers each datagram at `at` with what `answer` makes of it (nothing for an empty answer).
  void respond(os::Endpoint at, std::function<std::string(std::string_view)> answer) {
    auto* slot = &responders.emplace_back();
    *slot = network.openDatagram(at, [this, slot, at, answer](os::Endpoint from, std::string_view bytes) {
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

  struct Heard {
    uint64_t atMs;
    uint32_t ip;
  };

  rig::ManualClock clock;
  rig::MemoryNetwork network;
  ProtoTaskThread taskThread;
  TaskGate gate{taskThread};
  ProtoPacketPool hostPool;
  AudioPacketPool audioPool;
  HostLog host;
  RigPolicySite policySite;
  std::deque<std::unique_ptr<os::IDatagramSocket>> responders;
  std::vector<Heard> heard;
  std::unique_ptr<AudioLinkManager> manager;
};

}  // namespace policytest
