#include "medialink/VoxtraLinkSite.h"

#include "audio/AudioHandler.h"
#include "audiosdk/ETSessEvent.h"
#include "audiosdk/IAudioSessionHost.h"
#include "foundation/TaskGate.h"
#include "medialink/AudioLinkLoginHelper.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkQuery.h"
#include "medialink/AudioLinkUdp.h"
#include "medialink/policy/AudioLinkPolicyUnitBigChannel.h"
#include "medialink/policy/LinkLossFigures.h"
#include "medialink/policy/LinkPolicyFactory.h"
#include "medialink/policy/LinkPolicySite.h"
#include "platform/qvutility/ufile.h"
#include "platform/tamrin/AudioPacketPool.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "session/AudioProtoHandler.h"
#include "session/Voxtra.h"
#include "session/VoxtraDataCenter.h"
#include "statistics/AudioStatManager.h"
#include "statistics/report/AudioStatReportLinkLossRate.h"
#include "statistics/report/AudioStatReportUdpLink.h"

#include <random>
#include <utility>

// The constructors that bind the link classes to a channel live here, so that the link classes themselves build
// and run without one.

namespace {

/// What the policies read of the channel, looked up at each call like the links' site.
class VoxtraPolicySite final : public LinkPolicySite {
 public:
  explicit VoxtraPolicySite(Voxtra& owner) : m_owner(owner), m_random(std::random_device{}()) {}

  uint32_t mediaTransType() override {
    return m_owner.getDataCenter() != nullptr ? m_owner.getDataCenter()->getMediaTransType() : 0;
  }
  bool hasAudioHandler() override { return m_owner.getAudioHandler() != nullptr; }
  bool isGetMediaProxyFromLinkd() override {
    return m_owner.getDataCenter() != nullptr && m_owner.getDataCenter()->isGetMediaProxyFromLinkd();
  }
  uint32_t wanIp() override { return m_owner.getProtoUInfo() != nullptr ? m_owner.getProtoUInfo()->getWANIp() : 0; }
  std::map<uint32_t, LinkLossEntry> linkLossRates() override {
    const LinkLossRates* report = lossReport();
    return report != nullptr ? toLinkLossEntries(report->getLinkLossRates()) : std::map<uint32_t, LinkLossEntry>{};
  }
  double slowWeight() override {
    const LinkLossRates* report = lossReport();
    return report != nullptr ? report->getSlowWeight() : kDefaultSlowWeight;
  }
  double fastWeight() override {
    const LinkLossRates* report = lossReport();
    return report != nullptr ? report->getFastWeight() : kDefaultFastWeight;
  }
  uint32_t bigChannelParam() override {
    return m_owner.getDataCenter() != nullptr
               ? m_owner.getDataCenter()->getProperty(AudioLinkPolicyUnitBigChannel::kParamKey)
               : 0;
  }
  std::vector<IspTestTarget> ispTestTargets() override {
    std::vector<IspTestTarget> targets;
    if (VoxtraDataCenter* data = m_owner.getDataCenter()) {
      std::vector<std::pair<uint32_t, uint32_t>> rows;
      data->getLoginIpList(rows);
      for (const auto& [groupId, ip] : rows) targets.push_back({groupId, ip});
    }
    return targets;
  }
  uint32_t randomDraw() override { return std::uniform_int_distribution<uint32_t>(0, kRandMax)(m_random); }

 private:
  /// Null until the channel's statistics are up.
  const LinkLossRates* lossReport() {
    AudioHandler* handler = m_owner.getAudioHandler();
    AudioStatManager* stats = handler != nullptr ? handler->getStatManager() : nullptr;
    return stats != nullptr ? stats->getReportLinkLossRate() : nullptr;
  }

  Voxtra& m_owner;
  std::minstd_rand m_random;
};

/// The link's counters, kept by the report of the link.
class VoxtraUdpLinkStat final : public UdpLinkStat {
 public:
  VoxtraUdpLinkStat(AudioHandler& handler, AudioStatManager& stats, AudioLinkUdp& link)
      : m_report(&handler, &stats, link) {}

  void addSendCount() override { m_report.addSendCount(); }
  void addRecvCount() override { m_report.addRecvCount(); }
  void onLinkConnected() override { m_report.onLinkConnected(); }
  void onNotifyVoicePkgNum(uint32_t serverSent) override { m_report.onNotifyVoicePkgNum(serverSent); }

 private:
  AudioStatReportUdpLink m_report;
};

}  // namespace

AudioLinkManager::AudioLinkManager(Voxtra* owner)
    : AudioLinkManager(std::make_unique<VoxtraLinkSite>(*owner),
                       makeLinkPolicyFactory(std::make_shared<VoxtraPolicySite>(*owner))) {}

AudioLinkQuery::AudioLinkQuery(Voxtra* owner) : m_manager(owner->getLinkManager()) {}

namespace {

// What a login carries of the user, read as it stands.
LinkLoginFields loginFieldsOf(Voxtra& owner) {
  LinkLoginFields fields;
  if (const ProtoUInfo* user = owner.getProtoUInfo()) {
    fields.uid = user->getUid();
    fields.sid = user->getSid();
    fields.pid = user->getPid();
    fields.loginStamp = user->getLoginStamp();
    fields.cookie = user->getCookie();
    fields.ticket = user->getTicket();
    fields.ispType = user->getIspType();
    fields.areaType = user->getAreaType();
  }
  if (VoxtraDataCenter* data = owner.getDataCenter()) {
    fields.clientVersion = data->getClientVersion();
    std::vector<SignalProxyInfo> rows;
    data->getSignalInfo(rows);
    for (const SignalProxyInfo& row : rows) {
      fields.signalIps.push_back(row.ip);
      fields.signalIsps.push_back(row.isp);
      fields.signalAreas.push_back(row.areaType);
    }
    const AudioLinkManager* links = owner.getLinkManager();
    fields.sessionGroupId =
        data->isGetMediaProxyFromLinkd() && links != nullptr ? links->getSGroupId() : data->getSGroupId();
    fields.parentChannelId = data->getParentChannelId(fields.pid);
  }
  return fields;
}

// What the other link records carry of the user: the user info alone, without a look at the tables.
LinkIdentity identityOf(Voxtra& owner) {
  LinkIdentity identity;
  if (const ProtoUInfo* user = owner.getProtoUInfo()) {
    identity.uid = user->getUid();
    identity.sid = user->getSid();
    identity.pid = user->getPid();
    identity.loginStamp = user->getLoginStamp();
  }
  return identity;
}

}  // namespace

AudioLinkLoginHelper::AudioLinkLoginHelper(Voxtra* owner)
    : AudioLinkLoginHelper([owner] { return loginFieldsOf(*owner); }, [owner] { return identityOf(*owner); }) {}

IProtoTaskThread& VoxtraLinkSite::taskThread() { return m_owner.getTaskThread(); }

bool VoxtraLinkSite::isOnTaskThread() { return m_owner.getTaskGate().isInside(); }

void VoxtraLinkSite::keepWhileRunning(std::shared_ptr<void> object) {
  m_owner.getTaskGate().keepUntilLeft(std::move(object));
}

IProtoPacketPool& VoxtraLinkSite::hostPool() { return *m_owner.getHostPacketPool(); }

IProtoPacketPool& VoxtraLinkSite::audioPool() { return *m_owner.getAudioPacketPool(); }

void VoxtraLinkSite::dispatch(IProtoPacket& packet) {
  if (AudioProtoHandler* handler = m_owner.getProtoHandler()) handler->handle(&packet);
}

AudioLinkLoginHelper& VoxtraLinkSite::loginHelper() { return *m_owner.getLoginHelper(); }

protocol::IProxy* VoxtraLinkSite::proxySetting() {
  return m_owner.getHost() != nullptr ? m_owner.getHost()->proxySetting() : nullptr;
}

bool VoxtraLinkSite::isForceTcp() {
  return QvUtility::ufile::FileExist(QvUtility::ufile::GetModulePathDir() / u"force-tcp.fbg");
}

void VoxtraLinkSite::postSessEvent(std::unique_ptr<protocol::session::ETSessEvent> event) {
  m_owner.postSessEvent(std::move(event));
}

void VoxtraLinkSite::hostRequest(const protocol::session::SessRequest& request) {
  if (m_owner.getHost() != nullptr) m_owner.getHost()->request(request);
}

void VoxtraLinkSite::sendReport(uint32_t uri, const tav::Marshallable& record) {
  if (AudioHandler* handler = m_owner.getAudioHandler()) handler->sendToHost(uri, record);
}

StatEventSink* VoxtraLinkSite::statEvents() {
  AudioHandler* handler = m_owner.getAudioHandler();
  AudioStatManager* stats = handler != nullptr ? handler->getStatManager() : nullptr;
  return stats != nullptr ? stats->getEventSink().get() : nullptr;
}

AudioEventSignalTable* VoxtraLinkSite::eventSignals() { return m_owner.getEventSignals(); }

std::unique_ptr<UdpLinkStat> VoxtraLinkSite::makeUdpLinkStat(AudioLinkUdp& link) {
  // The links go with the channel's close, before its statistics do.
  AudioHandler* handler = m_owner.getAudioHandler();
  AudioStatManager* stats = handler != nullptr ? handler->getStatManager() : nullptr;
  if (stats == nullptr) return nullptr;
  return std::make_unique<VoxtraUdpLinkStat>(*handler, *stats, link);
}

uint32_t VoxtraLinkSite::uid() { return m_owner.getProtoUInfo() != nullptr ? m_owner.getProtoUInfo()->getUid() : 0; }

uint32_t VoxtraLinkSite::sid() { return m_owner.getProtoUInfo() != nullptr ? m_owner.getProtoUInfo()->getSid() : 0; }

uint32_t VoxtraLinkSite::pid() { return m_owner.getProtoUInfo() != nullptr ? m_owner.getProtoUInfo()->getPid() : 0; }

uint32_t VoxtraLinkSite::ispType() {
  return m_owner.getProtoUInfo() != nullptr ? m_owner.getProtoUInfo()->getIspType() : 0;
}

uint32_t VoxtraLinkSite::areaType() {
  return m_owner.getProtoUInfo() != nullptr ? m_owner.getProtoUInfo()->getAreaType() : 0;
}

std::string VoxtraLinkSite::clientVersion() {
  return m_owner.getDataCenter() != nullptr ? m_owner.getDataCenter()->getClientVersion() : std::string();
}

uint32_t VoxtraLinkSite::parentChannelId(uint32_t pid) {
  return m_owner.getDataCenter() != nullptr ? m_owner.getDataCenter()->getParentChannelId(pid) : 0;
}

bool VoxtraLinkSite::isSessionDoubleResend() {
  return m_owner.getDataCenter() != nullptr && m_owner.getDataCenter()->isSessionDoubleResend();
}

void VoxtraLinkSite::saveRecorderAddr(uint32_t ip, uint16_t port) {
  if (m_owner.getDataCenter() != nullptr) m_owner.getDataCenter()->saveMPRecorderAddr(ip, port);
}
