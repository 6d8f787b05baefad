#include "medialink/AudioLinkTcp.h"

#include "audiosdk/ETSessEvent.h"
#include "foundation/PerfScope.h"
#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkLoginHelper.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/MediaLinkSite.h"
#include "platform/os/Clock.h"
#include "platform/tamrin/ProtoStatData.h"
#include "protocol/Link.h"

namespace ps = protocol::session;

AudioLinkTcp::AudioLinkTcp(bool isMaster, AudioLinkComp& comp)
    : AudioLinkBase(LinkType::kTcp, kLibraryOption, isMaster, comp), m_handler(*this) {
  m_handler.addHandler(ps::PLoginMediaProxyRes::kUri, &AudioLinkTcp::onLoginResult);
  m_handler.addHandler(ps::PLoginMediaProxyRes2::kUri, &AudioLinkTcp::onLoginResult);
  m_handler.addHandler(ps::PMediaProxyCheckRes::kUri, &AudioLinkTcp::onCheckResult);
  m_handler.addHandler(ps::PMediaProxyPingRes::kUri, &AudioLinkTcp::onPingResult);
  m_handler.addHandler(ps::PMediaProxyPingRes2::kUri, &AudioLinkTcp::onPingResult2);
  m_handler.addHandler(ps::PMediaProxyDetectPing::kUri, &AudioLinkTcp::onDetectPing);
  setTimerPeriod(kConnectTimer, kConnectTimeoutMs);
  setTimerPeriod(kKeepAliveTimer, kKeepAliveMs);
  setTimerPeriod(kNoDataTimer, kNoDataMs);
}

void AudioLinkTcp::onConnected() {
  updateDescription();
  log("Connected");
  login();
  raiseLinkEvent(LinkThreadEvent::Type::kConnected);
}

void AudioLinkTcp::login() {
  log("Login media proxy");
  if (isMaster()) {
    site().loginHelper().loginMediaTcpProxy(*this);
  } else {
    site().loginHelper().loginCheck(*this);
  }
}

void AudioLinkTcp::keepAlive() {
  if (!isMaster()) {
    site().loginHelper().sendCheck(*this);
    return;
  }
  site().loginHelper().sendPing(*this);
  manager().countPingSent(Transport::kTcp);
}

void AudioLinkTcp::onPostProtoConnected() {
  // The port and the retries come back at the login, not at the connect: a proxy that accepts TCP and never
  // answers, or closes at once, must run out of ports like any other that fails.
  if (m_portReturnedFor != getConnId()) {
    m_portReturnedFor = getConnId();
    std::vector<uint16_t> ports = getPorts();
    ports.push_back(getPeerPort());
    setAddress(getPeerIp(), ports);
    m_retriesCleared = comp().getIpInfo()->getRetryTimes();
    comp().onTcpLinkConnected();
  }
  AudioLinkBase::onPostProtoConnected();
}

void AudioLinkTcp::onNoData() {
  // A connection that brought nothing the link could read for a whole period was no good login, whatever its
  // login answer said: what that login gave back is used up again, so that a proxy whose packets never read runs
  // out of ports and is given up like one that fails to log in.
  if (m_portReturnedFor != getConnId()) return;
  m_portReturnedFor = 0;
  log("No good login, taking back port ", getPeerPort(), " and retries ", m_retriesCleared);
  std::vector<uint16_t> ports = getPorts();
  ports.pop_back();  // the login put it last, and nothing has dialled since
  setAddress(getPeerIp(), ports);
  for (uint32_t i = 0; i < m_retriesCleared; ++i) comp().getIpInfo()->incRetryTimes();
}

void AudioLinkTcp::leave(bool tcp) {
  log("Leaving media proxy for link  ", tcp ? "TCP" : "UDP");
  if (tcp) {
    site().loginHelper().leave(*this);
  } else {
    site().loginHelper().leaveUdp(*this);
  }
}

void AudioLinkTcp::onLoginResult(const IProtoPacket& packet) {
  PERF_SCOPE("AudioLinkTcp::onPLoginMediaProxyRes");
  if (packet.getUri() == ps::PLoginMediaProxyRes::kUri) {
    log("Receive PLoginMediaProxyRes from TCP with resCode ", packet.getResCode());
  } else {
    const auto result = packet.as<ps::PLoginMediaProxyRes2>();
    log("Receive PLoginMediaProxyRes2 from TCP with resCode ", packet.getResCode(), " Vod recorder port ",
        result.recorderPort);
    manager().saveRecorderAddr(&comp(), Transport::kTcp, getPeerIp(), result.recorderPort);
  }
  if (packet.getResCode() == ps::PLoginMediaProxyRes::kRejected) {
    onLoginRejected(packet);
    return;
  }
  Perf::Stub(Perf::kLeave, "joinChannelSound.LoginMediaProxy", 0);
  if (!isLoggedIn()) {
    ProtoStatData::getInstance()->probeTime(site().sid(), ProtoStatData::kTcpLoginAccepted);
    onProtoConnected();
    site().postSessEvent(std::make_unique<ps::ETMediaLinkEvent>(ps::MediaLinkNews::kTcpLoggedIn));
  }
  Perf::Stub(Perf::kEnter, "joinChannelSound.onVoice", 0);
}

void AudioLinkTcp::onCheckResult(const IProtoPacket& packet) {
  if (!isLoggedIn()) {
    log("Receive onPMediaProxyCheckRes");
    onProtoConnected();
    return;
  }
  addRtt(os::nowMs() - packet.as<ps::PMediaProxyCheckRes>().time);
}

void AudioLinkTcp::onPingResult(const IProtoPacket& packet) {
  addRtt(os::nowMs() - packet.as<ps::PMediaProxyPingRes>().time);
  manager().countPingAnswered(Transport::kTcp);
}

void AudioLinkTcp::onPingResult2(const IProtoPacket& packet) {
  addRtt(os::nowMs() - packet.as<ps::PMediaProxyPingRes2>().time);
}

void AudioLinkTcp::onDetectPing(const IProtoPacket& packet) {
  const auto ping = packet.as<ps::PMediaProxyDetectPing>();
  ps::PMediaProxyDetectPingRes answer;
  answer.words = ping.words;
  const auto echoed = ping.extras.find(ps::PSignalProxyDetectPing::kEchoedKey);
  if (echoed != ping.extras.end()) answer.extras.insert(*echoed);
  send(ps::PMediaProxyDetectPingRes::kUri, answer);
}
