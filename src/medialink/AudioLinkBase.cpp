/*
 * Takes one link through dialing, login and loss on two threads. Network callbacks refresh the
 * description and queue an event through raiseLinkEvent; the task thread later acts on it in the
 * onPost methods. A dial starts the connect watchdog, and a completed login swaps it for the
 * keep-alive and no-data timers. An error moves on to the next port until the list is empty, and
 * then the comp hears that the link closed.
 */
#include "medialink/AudioLinkBase.h"

#include <cstdio>

#include "medialink/AudioLinkComp.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/MediaLinkSite.h"
#include "platform/os/Clock.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tav/Errors.h"
#include "protocol/ProxyList.h"

namespace {

// The longest head a link's log lines carry.
constexpr size_t kDescriptionSize = 200;

}  // namespace

AudioLinkBase::AudioLinkBase(LinkType type, uint32_t option, bool isMaster, AudioLinkComp& comp)
    : ProtoLink(type, option, *this), m_comp(comp), m_isMaster(isMaster) {}

// The timers hold a raw pointer to this link, and the keep-alive one ends in a pure virtual call,
// so they go before anything else.
AudioLinkBase::~AudioLinkBase() {
  stopTimers();
  ProtoLink::close();
}

AudioLinkManager& AudioLinkBase::manager() const { return m_comp.manager(); }
MediaLinkSite& AudioLinkBase::site() const { return m_comp.manager().site(); }

std::string AudioLinkBase::description() const {
  const std::lock_guard guard(m_descriptionLock);
  return m_description;
}

// The text is a snapshot: role, status and connection id stay as printed until the next call. It
// is formatted outside the lock, which covers just the assignment, and snprintf cuts what does not
// fit.
void AudioLinkBase::updateDescription() {
  const std::string ip = ProtoHelper::IPToString(m_peerIpSet.load(std::memory_order_relaxed));
  std::array<char, kDescriptionSize> text{};
  std::snprintf(text.data(), text.size(), "[%s, %u, %s, %s, %d] ", ip.c_str(), getConnId(), isTcpLink() ? "TCP" : "UDP",
                isMaster() ? "master" : "slave", static_cast<int>(getStatus()));
  const std::lock_guard guard(m_descriptionLock);
  m_description = text.data();
}

void AudioLinkBase::setAddress(uint32_t ip, const std::vector<uint16_t>& ports) {
  m_peerIpSet = ip;
  m_ports = ports;
  updateDescription();
}

// With three ports, three started attempts empty the list and the fourth call returns false. An
// attempt that fails to start keeps its port.
bool AudioLinkBase::connectNext() {
  if (m_ports.empty()) {
    log("No ports available to connect ");
    return false;
  }
  // Started before the dial, so an attempt that never gets an answer still ends in onReconnecting.
  startTimer(kConnectTimer);
  const bool started = ProtoLink::connect(m_peerIpSet.load(std::memory_order_relaxed), m_ports);
  // The connection has a new id.
  manager().noteLinkChange();
  log("Connecting to port:", getPeerPort());
  // The network dials the last port of the list; once tried it is used up, so a link that keeps failing gives up.
  if (started && !m_ports.empty()) m_ports.pop_back();
  updateDescription();
  m_protoConnectedTime = 0;
  manager().countConnect(this);
  return started;
}

// Queues no event itself, so checkNoData follows it with onClosed to have the loss reported.
void AudioLinkBase::close() {
  stopTimers();
  ProtoLink::close();
  updateDescription();
}

// The link counts as logged out until onPostProtoConnected runs again. If no answer comes, the
// connect timer closes the link and dials the next port.
void AudioLinkBase::switchRole(bool isMaster) {
  stopTimers();
  startTimer(kConnectTimer);
  m_loggedIn = false;
  m_isMaster = isMaster;
  manager().noteLinkChange();
  updateDescription();
  login();
}

// Both tables are indexed by Timer, so their order must match the enum. The period is read when
// the task is posted: a new value from setTimerPeriod reaches a running timer at its next start.
void AudioLinkBase::startTimer(Timer timer) {
  static constexpr std::array<void (AudioLinkBase::*)(), kTimers> kCallbacks{
      &AudioLinkBase::onReconnecting, &AudioLinkBase::onKeepAlive, &AudioLinkBase::checkNoData};
  static constexpr std::array<bool, kTimers> kFlags{false, true, true};
  auto& task = m_timers[timer];
  if (!task) {
    task = std::make_unique<AudioTimerTask<AudioLinkBase>>(site().taskThread(), kFlags[timer], this, kCallbacks[timer]);
  }
  // Posting a posted task starts its period afresh, so two logins in a row still give one run per period.
  task->post(m_timerPeriod[timer]);
}

// Destroying a timer also removes it from the task thread. Clearing the login here means that no
// link stays logged in without its watchdogs.
void AudioLinkBase::stopTimers() {
  for (const Timer timer : {kConnectTimer, kNoDataTimer, kKeepAliveTimer}) m_timers[timer].reset();
  m_loggedIn = false;
}

void AudioLinkBase::addRtt(uint32_t ms) {
  // The ring's arithmetic is 32-bit unsigned throughout.
  constexpr auto kSamples = static_cast<uint32_t>(kRttSamples);
  const std::lock_guard guard(m_rttLock);
  // Slots not yet filled hold 0, so subtracting them is harmless. After 10, 20, 30, 40, 50, 60 the
  // sum is 210 and the average 35; a seventh sample of 70 replaces the 10, giving 270 and 45.
  m_rttSum = m_rttSum - m_rtt[m_rttIndex] + ms;
  m_rtt[m_rttIndex] = ms;
  m_rttIndex = (m_rttIndex + 1) % kSamples;
  ++m_rttCount;
  m_rttAvg = m_rttCount >= kSamples ? m_rttSum / kSamples : m_rttSum / m_rttCount;
}

uint32_t AudioLinkBase::getLastRtt() const {
  const std::lock_guard guard(m_rttLock);
  // The index points at the next slot to write. At index 0 the newest sample is in slot (0 + 5) %
  // 6 = 5; before the first sample the result is 0.
  return m_rtt[(m_rttIndex + kRttSamples - 1) % kRttSamples];
}

void AudioLinkBase::onConnected() {
  updateDescription();
  log("Connected");
  raiseLinkEvent(LinkThreadEvent::Type::kConnected);
}

void AudioLinkBase::onError() {
  updateDescription();
  log("Error occurred , error:", getLastError());
  raiseLinkEvent(LinkThreadEvent::Type::kError);
  m_protoConnectedTime = 0;
}

// The watchdogs and the comp also call this directly on the task thread, when a dial cannot start
// or the link went silent.
void AudioLinkBase::onClosed() {
  updateDescription();
  log("Connection:Connection closed");
  raiseLinkEvent(LinkThreadEvent::Type::kClosed);
  m_protoConnectedTime = 0;
}

void AudioLinkBase::onData(std::string_view bytes) {
  IProtoPacketPool* pool = &site().hostPool();
  if (ProtoHelper::isAudioProto(bytes)) {
    if (!ProtoHelper::isValidAudioProto(bytes)) {
      log("recv bad packet, port = ", getPeerPort());
      return;
    }
    pool = &site().audioPool();
  }
  // Declared outside the try so that the handler can tell a failure in makePacket (still null)
  // from one while the packet was being read.
  PacketPtr packet;
  try {
    packet = makePacket(*pool, bytes, getConnId());
    if (!packet) return;
    // The time at which the library took these bytes in, so that the packet costs no reading of the clock.
    if (handlePacket(*packet)) m_lastUnderstoodMs.store(getLastRecvTime(), std::memory_order_relaxed);
    site().dispatch(*packet);
  } catch (const tav::UnpackError&) {
    if (packet) {
      log("Can't unpack audio packet, size ", bytes.size(), " from port = ", getPeerPort());
    } else {
      log("failed to unpack the content of packed audio packet, from server port ", getPeerPort());
    }
  }
}

// The event carries ids instead of a pointer, so it stays valid if the link is destroyed while it
// waits.
void AudioLinkBase::raiseLinkEvent(LinkThreadEvent::Type type) {
  auto event = std::make_unique<LinkThreadEvent>();
  event->type = type;
  event->linkId = m_comp.getLinkId();
  event->connId = getConnId();
  event->transport = transport();
  manager().queueLinkThreadEvent(std::move(event));
}

void AudioLinkBase::onProtoConnected() {
  log("ProtoConnected ");
  raiseLinkEvent(LinkThreadEvent::Type::kLoggedIn);
}

void AudioLinkBase::onLoginRejected(const IProtoPacket& result) {
  log("Media proxy rejected connection with rescode ", result.getResCode(), " Will remove this media proxy IP");
  FakeEmptyMessage body;
  body.value = m_peerIpSet.load(std::memory_order_relaxed);
  PacketPtr request = makePacket(site().hostPool(), protocol::session::KMediaProxyRejectURI, body);
  manager().postRequest(std::move(request));
  raiseLinkEvent(LinkThreadEvent::Type::kRejected);
}

void AudioLinkBase::onPostProtoConnected() {
  log("onPostProtoConnected");
  // Left running, this watchdog would close the link that has just logged in.
  m_timers[kConnectTimer].reset();
  startTimer(kNoDataTimer);
  startTimer(kKeepAliveTimer);
  m_loggedIn = true;
  m_comp.onProtoConnected(transport());
  m_protoConnectedTime = os::nowMs();
}

void AudioLinkBase::onPostClosed() {
  log("onPostClosed, clear link status");
  stopTimers();
  m_comp.onClosed(transport());
  m_protoConnectedTime = 0;
}

void AudioLinkBase::onPostError() {
  log("onPostError");
  stopTimers();
  if (!connectNext()) onPostClosed();
}

void AudioLinkBase::onReconnecting() {
  log("OnReconnecting");
  close();  // destroys this very timer, which touches nothing of itself after its callback
  if (!connectNext()) onClosed();
}

void AudioLinkBase::checkNoData() {
  // Elapsed time, not absolute times, so that the clock's wrap changes nothing; the last packet's time is read first.
  const uint32_t lastUnderstood = m_lastUnderstoodMs.load(std::memory_order_relaxed);
  // Unsigned subtraction survives the wrap: last 4294967290 and now 10 give 16 ms. Were the clock
  // read first, a packet arriving in between could make the difference negative, hence huge, and
  // close a live link.
  const uint32_t silentMs = os::nowMs() - lastUnderstood;
  // The period is also the limit, so closing can take nearly two periods. At 10000 ms, a last
  // packet 1 ms after a check shows 9999 at the next one and 19999 at the one after.
  if (silentMs <= m_timerPeriod[kNoDataTimer] || !isConnected()) return;
  log("Haven't received any data for ", m_timerPeriod[kNoDataTimer], " milliseconds. Closing link");
  onNoData();
  close();
  onClosed();
}
