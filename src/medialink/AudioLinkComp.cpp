/*
 * Pairs a TCP and a UDP link to the same proxy entry and reports their logins and closings to the
 * manager as link events. TCP leads: its login starts the UDP one, and leave messages go out
 * through it for both transports. A closed TCP link counts a retry against the entry, while a
 * closed UDP link leaves TCP up. UDP has a retry timer of its own, which a UDP login or closing
 * stops.
 */
#include "medialink/AudioLinkComp.h"

#include <array>
#include <cstdio>

#include "foundation/AudioLogCtrl.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkTcp.h"
#include "medialink/AudioLinkUdp.h"
#include "medialink/LinkEvents.h"
#include "medialink/MediaLinkSite.h"
#include "medialink/ProtoIPMgrEx.h"
#include "platform/os/Clock.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoStatData.h"

namespace {

// A UDP link that is down tries again after these seconds, by the number of tries so far; then every minute.
constexpr std::array<uint32_t, 5> kUdpRetryDelaysS{60, 60, 60, 60, 60};

const char* roleText(AudioLinkRole role) {
  switch (role) {
    case AudioLinkRole::kMaster:
      return "MASTER";
    case AudioLinkRole::kSlave:
      return "SLAVE";
    case AudioLinkRole::kTempMaster:
      return "TEMP_MASTER";
    case AudioLinkRole::kUnknown:
      return "UNKNOWN";
    case AudioLinkRole::kClosed:
      return "CLOSED";
  }
  // Reached only by a value outside the enumerators. Without a default case, the compiler can warn
  // when a new role is not handled.
  return "";
}

}  // namespace

// The head is as old as the last updateDescription, made at construction and in setRole, so the
// statuses it shows may lag behind the links.
template <class... Items>
void AudioLinkComp::log(const Items&... items) const {
  ASDK_LOG(m_description, items...);
}

// The flags say slave and the links take isMaster, hence the negations. Nothing is dialed here.
// The description reads the status of both links, so it must wait until they exist.
AudioLinkComp::AudioLinkComp(AudioLinkManager& manager, ProtoIPInfo* ip, uint32_t linkId, bool tcpSlave, bool udpSlave)
    : m_manager(manager),
      m_lease(ProtoIPMgrEx::share(ip)),
      m_ipInfo(ip),
      m_linkId(linkId),
      m_tcp(std::make_unique<AudioLinkTcp>(!tcpSlave, *this)),
      m_udp(std::make_unique<AudioLinkUdp>(!udpSlave, *this)),
      m_udpRetryTask(manager.site().taskThread(), false, this, &AudioLinkComp::onUdpRetryTimer) {
  updateDescription();
}

// close needs both links, and so does the retry callback through loginUdp, so the timer is removed
// before the links are freed.
AudioLinkComp::~AudioLinkComp() {
  close();
  m_udpRetryTask.remove();
  m_tcp.reset();
  m_udp.reset();
}

AudioLinkBase* AudioLinkComp::getLink(Transport transport) const {
  if (transport == Transport::kTcp) return m_tcp.get();
  return m_udp.get();
}

bool AudioLinkComp::isLoggedIn(Transport transport) const { return getLink(transport)->isLoggedIn(); }

// Compares the mode only; the link need not be logged in.
bool AudioLinkComp::isInMode(Transport transport, bool slave) const { return getLink(transport)->isMaster() == !slave; }

// Sending changes the comp's own links, which it holds by pointer, so it is no const operation.
// NOLINTNEXTLINE(readability-make-member-function-const)
void AudioLinkComp::send(const IProtoPacket& packet, Transport transport) { getLink(transport)->send(packet); }

bool AudioLinkComp::loginTcp() {
  log("Login to media proxy");
  if (m_tcp->isConnected() || m_tcp->isConnecting()) return true;
  ProtoStatData::getInstance()->probeTime(m_manager.site().sid(), ProtoStatData::kTcpLoginStarted);
  // Dialing uses ports up, so each login loads the full list from the entry again.
  m_tcp->setAddress(m_ipInfo->getIP(), m_ipInfo->getPorts());
  const bool started = m_tcp->connectNext();
  // A login that cannot start still ends, so that whoever waits for it hears so and the entry counts a retry.
  if (!started) m_tcp->onClosed();
  return started;
}

// True means that an attempt was made, even one that failed at once and was reported through
// onClosed. False means that TCP is forced or that UDP is already connected, connecting or logged
// in.
bool AudioLinkComp::loginUdp() {
  m_forceTcp = m_manager.site().isForceTcp();
  if (isForceTcp()) {
    log("Force to transport media data with tcp channel");
    return false;
  }
  log("Login to media proxy with UDP. UDP link status ", static_cast<int>(m_udp->getStatus()));
  if (m_udp->isConnected() || m_udp->isConnecting() || m_udp->isLoggedIn()) return false;
  const auto* entry = dynamic_cast<const ProtoIPInfoEx*>(m_ipInfo);
  // An entry of the plain type has no UDP ports. The empty list makes connectNext return false,
  // and the link then reports itself closed.
  m_udp->setAddress(m_ipInfo->getIP(), entry != nullptr ? entry->getUdpPorts() : std::vector<uint16_t>{});
  if (!m_udp->connectNext()) m_udp->onClosed();
  return true;
}

// One retry is pending at a time: further calls return until stopUdpRetry clears the due time. The
// first delay is 60 * 1000 = 60000 ms. The task is periodic, so it fires again after the same
// delay until it is stopped.
void AudioLinkComp::scheduleUdpRetry() {
  log("Reconnecting to media proxy with UDP");
  if (m_udpRetryDue != 0) return;
  const uint32_t delay =
      m_udpRetryCount < kUdpRetryDelaysS.size() ? kUdpRetryDelaysS[m_udpRetryCount] * 1000 : kUdpRetryDelayMs;
  ++m_udpRetryCount;
  // 0 means none pending, so a due time that falls on 0 moves by a millisecond.
  m_udpRetryDue = os::nowMs() + delay;
  // For example, a clock at 4294907296 plus 60000 wraps to exactly 0.
  if (m_udpRetryDue == 0) m_udpRetryDue = 1;
  m_udpRetryTask.post(delay);
}

void AudioLinkComp::onUdpRetryTimer() {
  // False leaves nothing to retry. After true the timer stays posted, as the attempt may still
  // fail.
  if (!loginUdp()) stopUdpRetry();
}

void AudioLinkComp::stopUdpRetry() {
  m_udpRetryCount = 0;
  m_udpRetryDue = 0;
  m_udpRetryTask.remove();
}

void AudioLinkComp::switchLink(Transport transport, bool slave) {
  log("Trying switch to ", slave ? "LINK_SLAVE" : "LINK_MASTER");
  // Sent before switchRole, which clears the login and starts a new one. The TCP link sends it
  // even when UDP is the one that changes; the argument tells which.
  if (slave) m_tcp->leave(transport == Transport::kTcp);
  getLink(transport)->switchRole(!slave);
}

// Changes only the comp's role; the links' modes change in switchLink. The description is
// refreshed first, so the log line shows the new role in its head and the old one in its text.
void AudioLinkComp::setRole(AudioLinkRole role) {
  const AudioLinkRole old = m_role.exchange(role);
  updateDescription();
  log("Role updated. Old role ", static_cast<uint32_t>(old));
}

void AudioLinkComp::setProxy(protocol::IProxy* proxy) {
  m_tcp->setProxy(proxy);
  m_udp->setProxy(proxy);
}

// The leaves must precede the closing, since closing a link clears the login state tested here and
// takes away the connection they travel on. Both go out when both links are masters, connected and
// logged in.
void AudioLinkComp::close() {
  LOG_RECORD("AudioLinkComp::close") << "Closing link";
  if (m_tcp->isConnected() && m_udp->isConnected() && m_udp->isMaster()) m_tcp->leave(false);
  if (m_tcp->isLoggedIn() && m_tcp->isMaster()) m_tcp->leave(true);
  m_tcp->close();
  m_udp->close();
}

void AudioLinkComp::onProtoConnected(Transport transport) {
  if (transport == Transport::kTcp) {
    log("OnTcpProtoConnected");
    postLinkEvent(Transport::kTcp, LinkState::kUp);
    // loginUdp also returns false when UDP is already up or on its way, so only the forced case
    // may report it closed.
    if (!loginUdp() && isForceTcp()) {
      // The marker keeps UDP shut: say so, so that nobody waits for a UDP login that never starts.
      postLinkEvent(Transport::kUdp, LinkState::kClosed);
    }
    return;
  }
  log("onUdpProtoConnected");
  stopUdpRetry();
  postLinkEvent(Transport::kUdp, LinkState::kUp);
}

void AudioLinkComp::onClosed(Transport transport) {
  if (transport == Transport::kTcp) {
    log("onTcpClosed");
    m_manager.proxyList().incRetry(m_ipInfo);
    postLinkEvent(Transport::kTcp, LinkState::kClosed);
    return;
  }
  log("onUdpClosed");
  // UDP is gone, so its leave travels over TCP.
  m_tcp->leave(false);
  stopUdpRetry();
  postLinkEvent(Transport::kUdp, LinkState::kClosed);
}

void AudioLinkComp::onTcpLinkConnected() {
  log("onTcpLinkConnected");
  // Clears the retries that onClosed counts against the entry for TCP.
  m_ipInfo->clearRetryTimes();
}

void AudioLinkComp::postLinkEvent(Transport transport, LinkState state) {
  auto event = std::make_unique<ETLinkEvent>();
  event->linkId = m_linkId;
  event->transport = transport;
  event->state = state;
  m_manager.postLinkEvent(std::move(event));
}

// Calls both links, so it must not run after the destructor has freed them. The two numbers at the
// end are the TCP status, then the UDP status.
void AudioLinkComp::updateDescription() {
  const std::string ip = ProtoHelper::IPToString(m_ipInfo->getIP());
  std::array<char, 200> text{};
  // The full-width brackets of the ANSI code page around the fields.
  std::snprintf(text.data(), text.size(), "\xA1\xBE%s, %u, %s, %d, %d\xA1\xBF ", ip.c_str(), m_linkId,
                roleText(getRole()), static_cast<int>(m_tcp->getStatus()), static_cast<int>(m_udp->getStatus()));
  m_description = text.data();
}
