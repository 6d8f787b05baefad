/*
 * Computes answers about the channel's links from the two role slots, read under the manager's
 * reader lock. Most queries walk the slots through forEachRoleComp and gather a minimum, a count
 * or a first match in captured locals. The lock lasts for the whole walk, so a visitor must not
 * call another query, which would take it again.
 */
#include "medialink/AudioLinkQuery.h"

#include <algorithm>

#include "medialink/AudioLinkBase.h"
#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkTcp.h"
#include "medialink/AudioLinkUdp.h"
#include "medialink/MediaLinkSite.h"
#include "protocol/Voice.h"

namespace {

// The largest value serves both as the answer for "none" and as the start of a minimum, since any
// real figure is smaller.
constexpr uint32_t kNone = 0xFFFFFFFF;

bool hasMasterUdp(const AudioLinkComp& comp) {
  // The false asks for master mode; true would ask for slave mode.
  return comp.isLoggedIn(Transport::kUdp) && comp.isInMode(Transport::kUdp, false);
}

// Calls `visit` for each role comp, master first, while the table stands still.
template <class Visit>
void forEachRoleComp(AudioLinkManager& manager, Visit visit) {
  const AudioLinkManager::ReadLock lock(manager);
  for (uint32_t slot = 0; slot < 2; ++slot) {
    if (AudioLinkComp* comp = manager.getRoleComp(slot)) visit(*comp);
  }
}

}  // namespace

bool AudioLinkQuery::hasUdpConnected() { return countUdpLoggedIn() != 0; }

// With master-mode UDP links at 40 and 60 the answer is 40. If the only UDP link logged in is in
// slave mode, the answer is kNone, even with TCP up. With no UDP logged in, it is the TCP figure
// of the master slot, or 0 if that is not logged in either.
uint32_t AudioLinkQuery::getAvgRtt() {
  bool anyUdp = false;
  uint32_t best = kNone;
  uint32_t tcp = 0;
  forEachRoleComp(*m_manager, [&](AudioLinkComp& comp) {
    if (comp.isLoggedIn(Transport::kUdp)) anyUdp = true;
    if (hasMasterUdp(comp)) best = std::min(best, comp.udp().getAvgRtt());
    // The comp in the master's slot, whatever role it is told it has while it moves between slots.
    if (&comp == m_manager->getRoleComp(kMasterSlot) && comp.isLoggedIn(Transport::kTcp)) tcp = comp.tcp().getAvgRtt();
  });
  // UDP is preferred: once a UDP link is up, only master-mode UDP links count.
  return anyUdp ? best : tcp;
}

// Unlike getAvgRtt this has no TCP fallback.
uint32_t AudioLinkQuery::getLastRtt() {
  uint32_t best = kNone;
  forEachRoleComp(*m_manager, [&](AudioLinkComp& comp) {
    if (hasMasterUdp(comp)) best = std::min(best, comp.udp().getLastRtt());
  });
  return best;
}

// A master-mode link takes any packet, even a null one, as its kind matters only in slave mode.
// There only the two resend voice packets pass, and only while the site has double resend on.
bool AudioLinkQuery::isUdpSendAllowed(IProtoPacket* packet, AudioLinkComp* comp) {
  if (comp == nullptr || !comp->isLoggedIn(Transport::kUdp)) return false;
  if (comp->isInMode(Transport::kUdp, false)) return true;
  if (packet == nullptr) return false;
  const uint32_t uri = packet->getUri();
  const bool resend = uri == protocol::session::PReSendVoice::kUri || uri == protocol::session::PReSendVoice2::kUri;
  return resend && m_manager->site().isSessionDoubleResend();
}

uint32_t AudioLinkQuery::countUdpLoggedIn() {
  uint32_t count = 0;
  forEachRoleComp(*m_manager, [&](AudioLinkComp& comp) { count += comp.isLoggedIn(Transport::kUdp) ? 1 : 0; });
  return count;
}

// Counts the mode alone, logged in or not, which is why the two tests below also ask for two
// logins.
uint32_t AudioLinkQuery::countUdpMaster() {
  uint32_t count = 0;
  forEachRoleComp(*m_manager, [&](AudioLinkComp& comp) { count += comp.isInMode(Transport::kUdp, false) ? 1 : 0; });
  return count;
}

bool AudioLinkQuery::isDoubleMedia() { return countUdpLoggedIn() == 2 && countUdpMaster() == 2; }

// Two UDP logins with one in master mode: the other stands by as slave. With a single login both
// this and isDoubleMedia are false.
bool AudioLinkQuery::isSingleMedia() { return countUdpLoggedIn() == 2 && countUdpMaster() == 1; }

uint32_t AudioLinkQuery::getCompIp(uint32_t slot) {
  const AudioLinkManager::ReadLock lock(*m_manager);
  const AudioLinkComp* comp = m_manager->getRoleComp(slot);
  return comp != nullptr ? comp->getIpInfo()->getIP() : kNone;
}

// The lock ends with the return and the pointer is bare, so the caller holds no share in the
// entry.
ProtoIPInfo* AudioLinkQuery::getCompIpInfo(uint32_t slot) {
  const AudioLinkManager::ReadLock lock(*m_manager);
  const AudioLinkComp* comp = m_manager->getRoleComp(slot);
  return comp != nullptr ? comp->getIpInfo() : nullptr;
}

AudioLinkQuery::UdpProxy AudioLinkQuery::getProxyByUdpConnId(uint32_t connId) {
  UdpProxy proxy;
  bool found = false;
  forEachRoleComp(*m_manager, [&](AudioLinkComp& comp) {
    // The walk cannot be stopped early, so the flag makes later comps pass. If both slots match,
    // the master's wins.
    if (found || comp.udp().getConnId() != connId) return;
    found = true;
    proxy.ip = comp.getIpInfo()->getIP();
    proxy.tcpMaster = comp.isInMode(Transport::kTcp, false);
  });
  return proxy;
}

void AudioLinkQuery::getTcpConnectedIps(std::vector<uint32_t>& ips) {
  forEachRoleComp(*m_manager, [&](AudioLinkComp& comp) {
    if (comp.isLoggedIn(Transport::kTcp)) ips.push_back(comp.getIpInfo()->getIP());
  });
}
