/*
 * Ties the parts of one voice channel to its host and its audio engine. initVoxtra builds the
 * parts, and most entry points do nothing until it has finished. Packets and requests go to their
 * handlers, session events are switched on by code, and the engine's callbacks feed the statistics
 * and mostly go on to the host as events. Posted news reaches the host through the task gate,
 * which close and the destructor also enter, to hold the channel's tasks off while they take it
 * down.
 */
#include "session/Voxtra.h"

#include <cwctype>
#include <limits>

#include "audio/AudioHandler.h"
#include "audio/jitter/CAudioJitterBuffer.h"
#include "audio/send/AudioDataQueue.h"
#include "audiosdk/ETSessEvent.h"
#include "audiosdk/IAudioEngine.h"
#include "audiosdk/IAudioSessionHost.h"
#include "audiosdk/SessionEvent.h"
#include "foundation/AudioEventSignalTable.h"
#include "foundation/AudioLogCtrl.h"
#include "foundation/PerfScope.h"
#include "medialink/AudioLinkLoginHelper.h"
#include "medialink/AudioLinkManager.h"
#include "medialink/AudioLinkQuery.h"
#include "platform/qvbase/Perf.h"
#include "platform/tamrin/AudioPacketPool.h"
#include "platform/tamrin/ProtoA2U.h"
#include "platform/tamrin/ProtoHelper.h"
#include "platform/tamrin/ProtoStatData.h"
#include "platform/tamrin/ProtoUInfo.h"
#include "protocol/ProxyList.h"
#include "protocol/StatisticsTracking.h"
#include "protocol/Voice.h"
#include "session/AudioChat.h"
#include "session/AudioProtoHandler.h"
#include "session/AudioReqHandler.h"
#include "session/VoxtraDataCenter.h"
#include "session/VoxtraMgr.h"
#include "statistics/AudioRttJitterStat.h"
#include "statistics/AudioStatManager.h"
#include "statistics/trace/AudioStatTracePacketOrFrameNum.h"

namespace ps = protocol::session;

namespace {

constexpr uint32_t kTimerPeriodMs = 15000;
// A frame number of this value names no frame: the three frame callbacks return on it before they
// ask the handler.
constexpr uint32_t kNoFrame = 0xFFFFFFFF;
// The link query's answer for a role slot without a link.
constexpr uint32_t kEmptySlotIp = 0xFFFFFFFF;

// As the C library's unsigned conversion reads a decimal number: blanks, a sign, digits; 0 for no number, the
// largest value on overflow, and a negative number wrapped.
uint32_t decimalOrZero(std::u16string_view text) {
  size_t at = 0;
  while (at < text.size() && std::iswspace(static_cast<wint_t>(text[at])) != 0) ++at;
  bool negative = false;
  // The sign is consumed whichever it is: "+5" gives 5, "-5" gives 4294967291, and a sign alone
  // gives 0.
  if (at < text.size() && (text[at] == u'+' || text[at] == u'-')) negative = text[at++] == u'-';
  uint64_t value = 0;
  for (; at < text.size() && text[at] >= u'0' && text[at] <= u'9'; ++at) {
    value = value * 10 + static_cast<uint64_t>(text[at] - u'0');
    // Checked after each digit, so the 64-bit value cannot overflow: a step starts with at most
    // 4294967295 and ends with at most 42949672959. Too large a number gives the largest value
    // even after a minus sign.
    if (value > std::numeric_limits<uint32_t>::max()) return std::numeric_limits<uint32_t>::max();
  }
  const auto number = static_cast<uint32_t>(value);
  return negative ? 0U - number : number;
}

std::u16string ipText(uint32_t ip) { return ProtoA2U::net2app(ProtoHelper::IPToString(ip)); }

}  // namespace

// Leaves the channel inert. Until initVoxtra runs, m_userInfo is null, which the destructor, close
// and getProtoUInfo take to mean that nothing has been built.
Voxtra::Voxtra(VoxtraMgr* manager) : m_manager(manager) {}

// Takes down what initVoxtra built, in a fixed order: hold off the tasks, turn new calls away,
// remove the timer, close links and threads, free the parts, and stop the gate last, since the
// timer was built on it.
Voxtra::~Voxtra() {
  if (!m_userInfo) return;
  const uint32_t sid = m_userInfo->getSid();
  ASDK_LOG("Voxtra::~Voxtra enter, sid=", sid);
  // No task of the channel runs from here on; what the host still queues for it finds the gate stopped.
  const TaskGate::Pass pass = m_gate->enter();
  m_ready.store(false, std::memory_order_release);
  m_timer->remove();
  ASDK_LOG("CAudioJitterBuffer::clearJitters4Sid, sid = ", sid);
  CAudioJitterBuffer::clearJitters4Sid(sid);
  // Must come while the link manager, the handler and the queue still exist, as close calls all
  // three. It enters the gate again under the pass held here, so the gate has to let its holder in
  // a second time.
  close();
  // Buffers that the engine keeps hold the sink, and fall silent with it.
  if (AudioStatManager* stats = m_handler->getStatManager()) stats->getEventSink()->detach();
  m_rttStat.reset();
  m_queue.reset();
  m_chat.reset();
  m_handler.reset();
  m_linkQuery.reset();
  m_linkManager.reset();
  m_loginHelper.reset();
  m_protoHandler.reset();
  m_reqHandler.reset();
  m_signals.reset();
  m_audioPool.reset();
  m_dataCenter.reset();
  m_userInfo.reset();
  m_timer.reset();
  // Frees what was posted and never ran, such as a packet that goes back to the host's pool.
  m_gate->stop();
  // The engine and the host's pool are not the channel's own: the pointers are dropped and nothing
  // is deleted.
  m_engine.store(nullptr, std::memory_order_release);
  m_hostPool = nullptr;
  ASDK_LOG("Voxtra::~Voxtra exit.");
}

// Builds the parts one after another, handing most of them `this` while later members are still
// null. A part's constructor may therefore reach only what was built above it; keep that in mind
// when moving a line.
void Voxtra::initVoxtra(protocol::audiosdk::IAudioSessionHost* host) {
  ASDK_LOG("Voxtra::initVoxtra, enter.");
  // m_userInfo doubles as the mark of an earlier call, so a second one leaves the running channel
  // as it is.
  if (host == nullptr || m_userInfo) {
    ASDK_LOG("Voxtra::initVoxtra, ignored: no host, or initialised already.");
    return;
  }
  m_host = host;
  m_gate = std::make_unique<TaskGate>(*host->taskThread());
  m_userInfo = std::make_unique<ProtoUInfo>();
  m_signals = std::make_unique<AudioEventSignalTable>();
  m_rttStat = std::make_unique<AudioRttJitterStat>(this);
  m_queue = std::make_unique<AudioDataQueue>(this);
  m_chat = std::make_unique<AudioChat>(this);
  m_dataCenter = std::make_unique<VoxtraDataCenter>(this);
  m_dataCenter->loadUInfo();
  m_handler = std::make_unique<AudioHandler>(this);
  m_hostPool = host->packetPool();
  m_audioPool = std::make_unique<AudioPacketPool>();
  m_linkManager = std::make_unique<AudioLinkManager>(this);
  m_linkQuery = std::make_unique<AudioLinkQuery>(this);
  m_loginHelper = std::make_unique<AudioLinkLoginHelper>(this);
  m_protoHandler = std::make_unique<AudioProtoHandler>(this);
  m_reqHandler = std::make_unique<AudioReqHandler>(this);
  // Bound to the gate but not started: onJoined posts it.
  m_timer = std::make_unique<ProtoTimer<Voxtra>>(*m_gate, false, this, &Voxtra::onTimer);
  // An engine handed over before now reaches the voice path only now.
  if (auto* engine = getAudioEngine()) m_handler->setAudioEngine(engine);
  // Stored last and with release order, so that a thread that sees it through an acquire load also
  // sees every part above.
  m_ready.store(true, std::memory_order_release);
  ASDK_LOG("Voxtra::initVoxtra, exit.");
}

// Fills the user info lazily. While the uid is 0, each call copies the host's current info over
// the whole object, replacing anything set in it before; once a uid is there, the copying stops.
// The result is null before initVoxtra and after the teardown, so callers that have not tested for
// readiness must check it.
ProtoUInfo* Voxtra::getProtoUInfo() {
  if (!m_userInfo) {
    ASDK_LOG("Voxtra::m_pProtoUInfo  is NULL");
    return nullptr;
  }
  if (m_userInfo->getUid() == 0 && m_host != nullptr) {
    if (const ProtoUInfo* current = m_host->currentUserInfo()) *m_userInfo = *current;
  }
  return m_userInfo.get();
}

// May come before or after initVoxtra. An early engine is only stored and told whom to notify, and
// initVoxtra passes it to the handler; a later one goes to the handler at once. Null takes the
// engine away and is passed on too. The same engine again changes nothing.
void Voxtra::setAudioEngine(protocol::audiosdk::IAudioEngine* engine) {
  if (engine == getAudioEngine()) return;
  m_engine.store(engine, std::memory_order_release);
  if (engine != nullptr) {
    engine->setPacketNotifyer(this);
    engine->setVoicePullNotifyer(this);
  }
  if (m_handler) m_handler->setAudioEngine(engine);
}

int Voxtra::stopVoice(bool stopped) { return isReady() ? m_chat->stopVoice(stopped) : 0; }

void Voxtra::broadcastVoiceChat(const std::string& data, uint16_t codecType, const std::u16string& targetId,
                                uint32_t sequence, uint32_t roleMask) {
  if (!isReady()) return;
  m_queue->postSendingVoiceEvent();
  ps::VoiceChat voice;
  voice.codecType = codecType;
  voice.data = ps::VoiceBytes::borrow(data);
  // A target id without a number becomes 0, and "12ab" becomes 12, as reading stops at the first
  // character that is no digit.
  m_queue->pushBroadcastVoice(decimalOrZero(targetId), voice, sequence, getProtoUInfo()->getUid(), roleMask);
}

int Voxtra::sendVoiceChat(const std::string& data, uint16_t codecType, uint32_t value) {
  return isReady() ? m_chat->sendVoiceChat(data, codecType, value) : 0;
}

int Voxtra::sendVoice(uint32_t frameIndex, std::string_view frame, uint32_t codecType, uint8_t firstByte,
                      uint8_t criticality, uint8_t flagged) {
  // Both must hold: the channel is built, and the host has not forbidden sending through
  // SessionEventCanSendVoice. A frame turned away here answers 0 and never reaches the handler.
  if (!isReady() || !m_canSendVoice) return 0;
  return m_handler->onFrameArrive(frameIndex, frame, codecType, firstByte, criticality, flagged);
}

ps::IJitterBuffer* Voxtra::createJitterBuffer() {
  if (!isReady()) return nullptr;
  // The channel keeps no pointer to the buffer, which may outlive it. What links the two is the
  // sid, by which the destructor clears the jitters, and the event sink, which it detaches.
  return new CAudioJitterBuffer(getProtoUInfo()->getSid(), m_handler->getStatManager()->getEventSink());
}

void Voxtra::onRecvPacket(IProtoPacket* packet) {
  if (isReady()) m_protoHandler->handle(packet);
}

void Voxtra::handleRequest(const ps::HostRequest* request) {
  if (isReady()) m_reqHandler->handle(request);
}

// Tests the handler itself rather than readiness. Without one the count is 0 and getUris leaves
// the span as it was; the request types below work the same way.
int Voxtra::getUriCount() { return m_protoHandler ? m_protoHandler->getUriCount() : 0; }

void Voxtra::getUris(std::span<uint32_t> out) {
  if (m_protoHandler) m_protoHandler->getUris(out);
}

int Voxtra::getRequestTypeCount() { return m_reqHandler ? m_reqHandler->getRequestTypeCount() : 0; }

void Voxtra::getRequestTypes(std::span<uint32_t> out) {
  if (m_reqHandler) m_reqHandler->getRequestTypes(out);
}

void Voxtra::rebind(uint32_t sid, uint32_t asid) { m_manager->rebind(sid, asid); }

// The casts rest on the code alone, so an event must carry the code of its own type. Cases that
// use the parts test for readiness first, while the send and text flags are stored at any time and
// so may be set before initVoxtra. Unknown codes are ignored.
void Voxtra::onSessionEvent(const ps::SessionEvent* event) {
  if (event == nullptr) return;
  switch (event->code) {
    case ps::SessionEventAudioClip::kCode:
      if (isReady()) m_handler->on_audio_clip();
      break;
    case ps::SessionEventCanSendVoice::kCode: {
      const auto& canSend = static_cast<const ps::SessionEventCanSendVoice&>(*event);
      m_canSendVoice = canSend.canSend != 0;
      ASDK_LOG("$$Set can send voice:", canSend.canSend);
      break;
    }
    case ps::SessionEventBigChannelSelect::kCode:
      if (isReady()) startBigChannelSelection();
      break;
    case ps::SessionEventTextMode::kCode:
      m_textMode = static_cast<const ps::SessionEventTextMode&>(*event).textMode != 0;
      break;
    case ps::SessionEventRebind::kCode:
      onRebind(static_cast<const ps::SessionEventRebind&>(*event));
      break;
    case ps::SessionEventJoined::kCode:
      onJoined(static_cast<const ps::SessionEventJoined&>(*event));
      break;
    case ps::SessionEventClose::kCode:
      close();
      break;
    case ps::SessionEventSubChannel::kCode:
      if (isReady()) {
        const auto& change = static_cast<const ps::SessionEventSubChannel&>(*event);
        // Before the handler is told, so that whatever it reads from the user info is already the
        // new sub-channel.
        getProtoUInfo()->setPid(change.newPid);
        m_handler->onSubChannelChanged(change.sid, change.oldPid, change.newPid);
      }
      break;
    case ps::SessionEventPeerPing::kCode:
      if (isReady()) m_queue->postP2pPing();
      break;
    default:
      break;
  }
}

void Voxtra::onRebind(const ps::SessionEventRebind& rebind) {
  // The manager may move this very object; it stays alive either way.
  m_manager->rebind(rebind.sid, rebind.asid);
  // The manager has been told by now even if the channel is not initialised; only the ids kept
  // here need the user info.
  if (!m_userInfo) return;
  m_userInfo->setSid(rebind.sid);
  m_userInfo->setAsid(rebind.asid);
}

void Voxtra::onJoined(const ps::SessionEventJoined& joined) {
  if (!m_userInfo) return;
  // Once: a second join must not leave a second copy of the timer.
  if (!std::exchange(m_timerPosted, true)) m_timer->post(kTimerPeriodMs);
  m_userInfo->setSid(joined.sid);
  // A uid other than 0 also ends the copying from the host in getProtoUInfo, which would otherwise
  // overwrite the fields set here.
  m_userInfo->setUid(joined.uid);
  m_userInfo->setPid(joined.pid);
  m_userInfo->setIspType(joined.ispType);
  m_userInfo->setCookie(joined.cookie);
  m_userInfo->setLoginStamp(joined.loginStamp);
  m_userInfo->setPassword(joined.password);
}

// Takes the road of an ordinary request: an empty message under the big-channel URI is packed from
// the host's pool and handed to the link manager. A packet error is logged and goes no further, so
// the host's event call does not throw for it.
void Voxtra::startBigChannelSelection() {
  try {
    const PacketPtr request = makePacket(*m_hostPool, ps::KSetBigChannelParamURI, FakeEmptyMessage{});
    m_linkManager->handleRequest(request.get());
  } catch (const tav::PacketError& error) {
    ASDK_LOG("Big-channel selection failed:", error.what());
  }
}

// Stops the links, the handler and the queue but frees none of them, and leaves m_ready alone.
// After a close event the destructor comes here again, so the three calls must bear repeating.
void Voxtra::close() {
  ASDK_LOG("Voxtra::close enter.");
  if (m_userInfo) {
    // Nothing of the channel runs while its links and threads stop; a close from one of its own tasks goes on.
    const TaskGate::Pass pass = m_gate->enter();
    m_linkManager->closeAllLinks();
    m_handler->close();
    m_queue->close();
  }
  ASDK_LOG("Voxtra::close exit.");
}

// The host gets the event later, from a task of the gate, not inside this call. Ownership moves
// into the posted call, so the event is freed with it whether it ran or not. Before initVoxtra
// there is no gate, and the event is dropped.
void Voxtra::postSessEvent(std::unique_ptr<ps::ETSessEvent> event) {
  if (!event || !m_gate) return;
  postCall(*m_gate, this, &Voxtra::deliverPosted, std::move(event));
}

void Voxtra::postMediaLinkNews(ps::MediaLinkNews news) {
  if (!m_gate) return;
  // The event is built here and travels inside the posted call, so it needs no allocation by the
  // caller and goes to notifyHost directly.
  postCall(*m_gate, this, &Voxtra::notifyHost, ps::ETMediaLinkEvent(news));
}

// Calls the host on the caller's own thread. The engine's callbacks come here directly, posted
// events by way of the gate.
void Voxtra::notifyHost(const ps::ETSessEvent& event) {
  if (m_host != nullptr) m_host->event(event);
}

void Voxtra::deliverPosted(const std::unique_ptr<ps::ETSessEvent>& event) {
  if (event) notifyHost(*event);
}

// Properties.

void Voxtra::fillRtt(ps::RttProperty& block) {
  block.avgRtt = m_rttStat->getAvgRtt();
  block.maxRtt = m_rttStat->getMaxRtt();
  block.minRtt = m_rttStat->getMinRtt();
  block.avgSpeakerRtt = m_rttStat->getAvgSpeakerRtt();
  block.sampleCount = m_rttStat->getRttSampleCount();
  block.lastRtt = m_rttStat->getLastRtt();
  // The host's block is reused from one query to the next, so the last history has to go first.
  block.history.clear();
  m_rttStat->getRttHistory(block.history);
}

void Voxtra::fillRttDetail(ps::RttDetailProperty& block) {
  block.measures.clear();
  block.slowestSpeaker.clear();
  m_rttStat->getRttMeasureRecords(block.measures);
  m_rttStat->getMaxSpeakerRttDetail(block.slowestSpeaker);
}

void Voxtra::fillLink(ps::LinkProperty& block) {
  std::vector<uint32_t> ips;
  m_linkQuery->getTcpConnectedIps(ips);
  block.tcpProxies.clear();
  for (const uint32_t ip : ips) block.tcpProxies.push_back(ipText(ip));
  block.avgRtt = m_linkQuery->getAvgRtt();
}

void Voxtra::fillVoice(ps::VoiceProperty& block) {
  AudioStatManager* stats = m_handler->getStatManager();
  // Without a tally the three counts keep what the block held: the figures of an earlier query, or
  // the initial ones in a fresh block.
  if (const AudioStatTracePacketOrFrameNum* tally = stats->getTracePacketOrFrameNum()) {
    const PacketFrameCounters counters = tally->getCounters();
    block.sentPackets = counters.sentPackets;
    // Adds two separate counts: 40 packets and 10 frames of a known packet make 50. The lost ones
    // are added up likewise.
    block.playedPackets = counters.playedPackets + counters.playedFramesOfKnownPacket;
    block.lostPackets = counters.lostPackets + counters.lostFramesOfKnownPacket;
  }
  block.udpLoggedIn = m_linkQuery->hasUdpConnected() ? 1 : 0;
  // Stands when the master slot has no link, which the query reports as kEmptySlotIp.
  block.masterIp = u"Unknown";
  if (const uint32_t master = m_linkQuery->getCompIp(kMasterSlot); master != kEmptySlotIp)
    block.masterIp = ipText(master);
  const MediaProtoTracking* tracking = stats->getMediaProtoTracking();
  block.receivedPackets = tracking != nullptr ? static_cast<uint32_t>(tracking->recvStat.recvVoicePkts) : 0;
}

// Hands out a pointer to a member block, not a copy. The caller must not free it, it lives as long
// as the channel, and the next query for the same id rewrites it in place. The pointer is null for
// an unknown id or a channel that is not ready.
void Voxtra::getProperty(int id, void** out) {
  if (out == nullptr) return;
  *out = nullptr;
  if (!isReady()) return;
  // Keeps two queries from filling the same block at once.
  const std::lock_guard guard(m_propertyLock);
  switch (id) {
    case ps::RttProperty::kId:
      fillRtt(m_rttProperty);
      *out = &m_rttProperty;
      break;
    case ps::RttDetailProperty::kId:
      fillRttDetail(m_rttDetailProperty);
      *out = &m_rttDetailProperty;
      break;
    case ps::LinkProperty::kId:
      fillLink(m_linkProperty);
      *out = &m_linkProperty;
      break;
    case ps::LinkRttProperty::kId:
      m_linkRttProperty.avgRtt = m_linkQuery->getAvgRtt();
      *out = &m_linkRttProperty;
      break;
    case ps::VoiceProperty::kId:
      fillVoice(m_voiceProperty);
      *out = &m_voiceProperty;
      break;
    default:
      break;
  }
}

void Voxtra::onTimer() {
  // The same reads as the host's queries, into blocks of the timer's own: a block that the host holds changes only in
  // the host's own calls.
  ps::LinkProperty link;
  ps::RttProperty rtt;
  ps::VoiceProperty voice;
  fillLink(link);
  fillRtt(rtt);
  fillVoice(voice);
}

// Video publishers.

bool Voxtra::isVideoPublisher(uint32_t uid) const { return m_videoPublishers.contains(uid); }

bool Voxtra::hasOtherVideoPublisher() {
  const ProtoUInfo* user = getProtoUInfo();
  // With no user info the own uid counts as 0, and then a single publisher with any other uid is
  // someone else.
  return m_videoPublishers.hasOther(user != nullptr ? user->getUid() : 0);
}

void Voxtra::setVideoPublishers(const std::vector<uint32_t>& uids) { m_videoPublishers.set(uids); }

uint32_t Voxtra::getTotalSendVoice() const { return m_queue ? m_queue->getTotalSent() : 0; }

// The engine's notifications.

void Voxtra::markFirstVoice(const char* what, uint32_t uid) {
  // Read before it is cleared: every frame played comes here, and only the first needs the write.
  if (!m_firstVoice.load(std::memory_order_relaxed) || !m_firstVoice.exchange(false, std::memory_order_relaxed)) return;
  // Of several threads that saw the flag set, one gets here: the exchange hands the old true to a
  // single caller.
  Perf::Stub(Perf::kLeave, "joinChannelSound", 0);
  ProtoStatData& marks = *ProtoStatData::getInstance();
  const uint32_t sid = getProtoUInfo()->getSid();
  // The marks are shared by all channels and kept by sid, so if this sid already has its first
  // voice, neither the time nor the log line is written again.
  if (marks.has(sid, ProtoStatData::kFirstVoicePlayed)) return;
  marks.probeTime(sid, ProtoStatData::kFirstVoicePlayed);
  ASDK_LOG(what, uid);
}

// The engine's frame callbacks carry no codec, so the events for frames go by the one last
// received. The packet callbacks bring their own.
uint32_t Voxtra::currentCodec() const { return static_cast<uint32_t>(m_handler->getLastRecvCodecType()); }

uint32_t Voxtra::framesPerPacket(uint32_t codec) const {
  return m_handler->getFramesPerPacket(static_cast<int32_t>(codec));
}

void Voxtra::on_pull_data(uint32_t uid, uint32_t a, uint32_t packetSeq, uint32_t b, uint32_t codec) {
  PERF_SCOPE("Voxtra::on_pull_data");
  if (!isReady()) return;
  markFirstVoice("Played first voice from uid:", uid);
  // A packet numbered 0 has counted as first voice above, but goes neither to the handler nor to
  // the host.
  if (packetSeq == 0) return;
  m_handler->on_play_packet(uid, packetSeq);
  ps::ETPlayedEvent played;
  played.uid = uid;
  played.a = a;
  played.packetSeq = packetSeq;
  played.b = b;
  played.codec = codec;
  played.framesPerPacket = framesPerPacket(codec);
  played.kind = ps::PlayKind::kPacket;
  notifyHost(played);
}

// The handler takes the loss before the host hears of it. The number is passed on as it came,
// without the test for 0 that on_pull_data makes.
void Voxtra::on_loss_packet(uint32_t uid, uint32_t packetSeq, uint32_t codec, uint8_t flag) {
  if (!isReady()) return;
  m_handler->on_lost_packet(uid, packetSeq, flag);
  ps::ETLostEvent lost;
  lost.uid = uid;
  lost.packetSeq = packetSeq;
  lost.flag = flag;
  lost.codec = codec;
  lost.framesPerPacket = framesPerPacket(codec);
  lost.kind = ps::PlayKind::kPacket;
  notifyHost(lost);
}

void Voxtra::on_clear_delay() {
  if (isReady()) m_handler->getStatManager()->queueEmit(AudioEventMessage_ClearDelay{});
}

// The host's event speaks of packets, so the handler first finds the packet that the frame came
// in: if frame 120 belongs to packet 40, the host gets packetSeq 40 with the kind kFrame. When no
// packet is found, or its number is 0, the handler has had the frame but the host hears nothing.
void Voxtra::on_play_frame(uint32_t uid, uint32_t frameSeq, uint8_t flag) {
  PERF_SCOPE("Voxtra::on_play_frame");
  if (!isReady()) return;
  markFirstVoice("Played first frame from uid:", uid);
  if (frameSeq == kNoFrame) return;
  const FramePacket packet = m_handler->on_play_frame(uid, frameSeq, flag);
  if (!packet.found || packet.packetSeq == 0) return;
  const uint32_t codec = currentCodec();
  ps::ETPlayedEvent played;
  played.uid = uid;
  played.a = getProtoUInfo()->getSid();
  played.packetSeq = packet.packetSeq;
  played.codec = codec;
  played.framesPerPacket = framesPerPacket(codec);
  played.kind = ps::PlayKind::kFrame;
  notifyHost(played);
}

// Shared by lost and discarded frames, which the host therefore cannot tell apart. The event's
// flag keeps its default, as no flag is passed in here.
void Voxtra::notifyLostFrame(uint32_t uid, const FramePacket& packet) {
  const uint32_t codec = currentCodec();
  ps::ETLostEvent lost;
  lost.uid = uid;
  lost.packetSeq = packet.packetSeq;
  lost.codec = codec;
  lost.framesPerPacket = framesPerPacket(codec);
  lost.kind = ps::PlayKind::kFrame;
  notifyHost(lost);
}

void Voxtra::on_loss_frame(uint32_t uid, uint32_t frameSeq) {
  if (!isReady() || frameSeq == kNoFrame) return;
  // Being found is enough here, whatever the packet's number; on_discard_frame also wants it to be
  // other than 0.
  if (const FramePacket packet = m_handler->on_lost_frame(uid, frameSeq); packet.found) notifyLostFrame(uid, packet);
}

// A frame that the engine threw away was not heard either, so it is reported to the host as lost.
// The handler still learns of it by a call of its own and can count it apart.
void Voxtra::on_discard_frame(uint32_t uid, uint32_t frameSeq) {
  if (!isReady() || frameSeq == kNoFrame) return;
  const FramePacket packet = m_handler->on_discard_frame(uid, frameSeq);
  if (packet.found && packet.packetSeq != 0) notifyLostFrame(uid, packet);
}

// Like on_clear_delay, goes only to the statistics' queue; the host gets no event from here.
void Voxtra::on_audio_stop_by_net(uint32_t value) {
  if (!isReady()) return;
  AudioEventMessage_AudioStopByNet message;
  message.value = value;
  m_handler->getStatManager()->queueEmit(message);
}
