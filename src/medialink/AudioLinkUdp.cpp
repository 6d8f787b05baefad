/*
 * Runs the media link over UDP, where only an answer from the proxy shows that the link works. A
 * check goes out right after each successful connect, and handlePacket passes the answer to the
 * table filled in the constructor. That answer logs a slave in, while a master then sends its real
 * login and waits for onLoginResult. Later keep-alives bring back answers that feed the round-trip
 * figures. Sends and received packets are counted in m_stat, which may be null and is tested
 * before each use.
 */
#include "medialink/AudioLinkUdp.h"

#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkLoginHelper.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/MediaLinkSite.h"
#include "platform/os/Clock.h"
#include "platform/tamrin/IProxy.h"
#include "protocol/Link.h"
#include "protocol/StatisticsUdpLink.h"

namespace ps = protocol::session;

AudioLinkUdp::AudioLinkUdp(bool isMaster, AudioLinkComp& comp)
    : AudioLinkBase(LinkType::kUdp, 0, isMaster, comp), m_handler(*this) {
  m_handler.addHandler(ps::PLoginMediaProxyRes::kUri, &AudioLinkUdp::onLoginResult);
  m_handler.addHandler(ps::PLoginMediaProxyRes2::kUri, &AudioLinkUdp::onLoginResult);
  m_handler.addHandler(ps::PMediaProxyCheckRes::kUri, &AudioLinkUdp::onCheckResult);
  m_handler.addHandler(ps::PMediaProxyPingRes::kUri, &AudioLinkUdp::onPingResult);
  m_handler.addHandler(ps::PMediaProxyPingRes2::kUri, &AudioLinkUdp::onPingResult2);
  m_handler.addHandler(ps::PNotifyVoicePkgNum::kUri, &AudioLinkUdp::onVoicePkgNum);
  const AudioLinkManager::UdpTimeouts timeouts = manager().getUdpLinkTimeouts();
  setTimerPeriod(kConnectTimer, kConnectTimeoutMs);
  setTimerPeriod(kKeepAliveTimer, timeouts.keepAliveMs != 0 ? timeouts.keepAliveMs : kDefaultKeepAliveMs);
  setTimerPeriod(kNoDataTimer, timeouts.noDataMs != 0 ? timeouts.noDataMs : kDefaultNoDataMs);
  m_stat = site().makeUdpLinkStat(*this);
}

// Members of this class are destroyed before the base destructor runs, so a close left to that
// destructor would come after m_stat had gone.
AudioLinkUdp::~AudioLinkUdp() {
  // The counters go first, and no callback or timer may reach them afterwards.
  AudioLinkBase::close();
  m_stat.reset();
}

// The count rises once the base call has returned, whatever became of the data; a send that throws
// is not counted. The two overloads below do the same.
void AudioLinkUdp::send(uint32_t uri, const tav::Marshallable& record) {
  AudioLinkBase::send(uri, record);
  if (m_stat) m_stat->addSendCount();
}

void AudioLinkUdp::send(std::string_view bytes) {
  AudioLinkBase::send(bytes);
  if (m_stat) m_stat->addSendCount();
}

void AudioLinkUdp::send(const IProtoPacket& packet) {
  AudioLinkBase::send(packet);
  if (m_stat) m_stat->addSendCount();
}

void AudioLinkUdp::setProxy(protocol::IProxy* proxy) {
  // A null proxy, or one of type kNone, leaves the connect period as it is but is still handed to
  // the base.
  if (proxy != nullptr && proxy->getProxyConfig().type != protocol::ProxyConfig::kNone) {
    log("Proxy enabled, extend UDP login timeout to ", kProxiedConnectTimeoutMs);
    setTimerPeriod(kConnectTimer, kProxiedConnectTimeoutMs);
  }
  AudioLinkBase::setProxy(proxy);
}

bool AudioLinkUdp::connectNext() {
  if (!AudioLinkBase::connectNext()) return false;
  // Nothing tells a datagram link that it is connected: the check is its first word.
  updateDescription();
  login();
  return true;
}

void AudioLinkUdp::login() {
  if (isMaster()) {
    site().loginHelper().checkUdp(*this);
  } else {
    site().loginHelper().loginCheck(*this);
  }
}

void AudioLinkUdp::keepAlive() {
  // Once a slave is logged in, the answer to this check only adds a round trip in onCheckResult.
  if (!isMaster()) {
    site().loginHelper().sendCheck(*this);
    return;
  }
  site().loginHelper().sendPing(*this);
  manager().countPingSent(Transport::kUdp);
}

bool AudioLinkUdp::handlePacket(const IProtoPacket& packet) {
  // Counted before the lookup, so packets that the table does not take and records that fail to
  // unpack count as well.
  if (m_stat) m_stat->addRecvCount();
  return m_handler.handle(packet);
}

void AudioLinkUdp::onNoData() { comp().setForceTcp(true); }

void AudioLinkUdp::onPostProtoConnected() {
  AudioLinkBase::onPostProtoConnected();
  if (m_stat) m_stat->onLinkConnected();
}

void AudioLinkUdp::onLoginResult(const IProtoPacket& packet) {
  if (packet.getUri() == ps::PLoginMediaProxyRes::kUri) {
    log("Receive PLoginMediaProxyRes from UDP with resCode ", packet.getResCode());
  } else {
    const auto result = packet.as<ps::PLoginMediaProxyRes2>();
    log("Receive PLoginMediaProxyRes2 from UDP with resCode ", packet.getResCode(), " Vod recorder port ",
        result.recorderPort);
    manager().saveRecorderAddr(&comp(), Transport::kUdp, getPeerIp(), result.recorderPort);
  }
  if (packet.getResCode() == ps::PLoginMediaProxyRes::kRejected) {
    onLoginRejected(packet);
    return;
  }
  // A slave is not logged in by this answer but by onCheckResult, and an answer that finds the
  // link already logged in changes nothing.
  if (!isLoggedIn() && isMaster()) onProtoConnected();
}

void AudioLinkUdp::onCheckResult(const IProtoPacket& packet) {
  if (!isLoggedIn()) {
    if (!isMaster()) {
      log("Receive onPMediaProxyCheckRes from UDP link");
      onProtoConnected();
      return;
    }
    log("Receive onPMediaProxyCheckRes for master link. Sending real login");
    site().loginHelper().loginMediaUdpProxy(*this);
  }
  // A master's check answer is measured even before its login, whereas the answer that logs a
  // slave in is not.
  addRtt(os::nowMs() - packet.as<ps::PMediaProxyCheckRes>().time);
}

void AudioLinkUdp::onPingResult(const IProtoPacket& packet) {
  // The unsigned difference survives a wrap of the millisecond clock: sent at 4294967290 and
  // answered at 10 gives 16.
  const uint32_t rtt = os::nowMs() - packet.as<ps::PMediaProxyPingRes>().time;
  addRtt(rtt);
  site().loginHelper().sendRealRtt(*this, rtt, rtt);
  manager().countPingAnswered(Transport::kUdp);
}

void AudioLinkUdp::onPingResult2(const IProtoPacket& packet) {
  const auto result = packet.as<ps::PMediaProxyPingRes2>();
  const uint32_t rtt = os::nowMs() - result.time;
  addRtt(rtt);
  site().loginHelper().sendRealRtt(*this, rtt, result.proxyTime - result.time);
}

void AudioLinkUdp::onVoicePkgNum(const IProtoPacket& packet) {
  const auto notice = packet.as<ps::PNotifyVoicePkgNum>();
  if (m_stat) m_stat->onNotifyVoicePkgNum(notice.linkSendCount);
}
