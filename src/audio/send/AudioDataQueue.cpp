#include "audio/send/AudioDataQueue.h"

#include <algorithm>
#include <atomic>

#include "audiosdk/ETSessEvent.h"
#include "foundation/LogRecord.h"
#include "foundation/Tasks.h"
#include "platform/tav/Pack.h"
#include "protocol/Resend.h"
#include "protocol/Voice.h"

namespace {

// The sender thread pings the other speakers every this many wakes, while the own user talks.
constexpr uint32_t kWakesPerPeerPing = 17;
constexpr uint32_t kIdleLogEvery = 33;
constexpr uint32_t kSentLogEvery = 100;
// A talk that starts logs the sends so far, unless the last such line is this recent.
constexpr uint32_t kPushLogMinSends = 31;
constexpr uint32_t kStopNoticeCopies = 3;

// Shared by every channel of the process: the line is for reading a log, not for one channel's account.
std::atomic<bool> g_pushLogged{false};
std::atomic<uint32_t> g_pushLoggedTotal{0};

template <class Record>
std::unique_ptr<Record> makeVoiceRecord(uint32_t seq, uint32_t uid, uint32_t pid) {
  auto record = std::make_unique<Record>();
  record->seq = seq;
  record->time = os::nowMs();
  record->uid = uid;
  record->pid = pid;
  return record;
}

/// A new packet waits from the time it was made.
VoiceQueueEntry queueEntry(uint32_t uri, std::unique_ptr<protocol::session::PChatVoice> record) {
  const uint32_t pushTime = record->time;
  return {uri, std::move(record), pushTime};
}

}  // namespace

AudioDataQueue::AudioDataQueue(std::unique_ptr<ISendQueueChannel> channel)
    : m_channel(std::move(channel)), m_broadcasts(*m_channel), m_announcer(*m_channel) {
  m_rules.set(nullptr);
  m_worker = os::startWorker(
      os::WorkerJob{.timeoutMs = [] { return kWakeIntervalMs; }, .step = [this] { onWake(); }, .highPriority = true});
}

AudioDataQueue::~AudioDataQueue() {
  LOG_RECORD("AudioDataQueue::~AudioDataQueue") << "AudioDataQueue::~AudioDataQueue  enter.";
  close();
  LOG_RECORD("AudioDataQueue::~AudioDataQueue") << "AudioDataQueue::~AudioDataQueue,exit.";
}

uint32_t AudioDataQueue::pushChatVoice(uint32_t pid, const protocol::session::VoiceChat& voice, uint32_t seq,
                                       uint32_t uid) {
  if (voice.data.size() > kMaxPayload) return kTooLong;
  auto record = makeVoiceRecord<protocol::session::PChatVoice>(seq, uid, pid);
  record->payload = voice.pack_to_string();
  return pushNewVoice(queueEntry(protocol::session::PChatVoice::kUriUp, std::move(record)));
}

uint32_t AudioDataQueue::pushQualityVoice(uint32_t pid, const protocol::session::VoiceChatEx& voice, uint32_t seq,
                                          uint32_t uid) {
  if (voice.frames.size() > kMaxPayload) return kTooLong;
  if (voice.packData) {
    auto record = makeVoiceRecord<PPackChatQualityVoiceEx>(seq, uid, pid);
    record->flags = PPackChatQualityVoiceEx::kSendFlags;
    record->firstByte = voice.firstByte;
    record->codec = static_cast<uint8_t>(voice.codecType);
    record->count = voice.count;
    record->marked = voice.marked;
    record->mode = voice.mode;
    record->frameIndex = voice.frameIndex;
    record->payload = std::string(voice.frames.view());
    return pushNewVoice(queueEntry(VoiceQueueEntry::kPackedUri, std::move(record)));
  }
  auto record = makeVoiceRecord<protocol::session::PChatVoice>(seq, uid, pid);
  record->payload = voice.pack_to_string();
  return pushNewVoice(queueEntry(protocol::session::PChatVoice::kUriUpEx, std::move(record)));
}

uint32_t AudioDataQueue::pushBroadcastVoice(uint32_t targetId, const protocol::session::VoiceChat& voice, uint32_t seq,
                                            uint32_t uid, uint32_t roleMask) {
  return m_broadcasts.push(targetId, voice, seq, uid, roleMask) ? kPushed : kTooLong;
}

void AudioDataQueue::setBroadcastReceivers(const std::vector<uint32_t>& receivers) {
  m_broadcasts.setReceivers(receivers);
}

uint32_t AudioDataQueue::pushNewVoice(VoiceQueueEntry entry) {
  entry.sendCount = 0;
  entry.ackActive = m_channel->isVoiceAckActive();
  entry.firstSendTime = 0;
  entry.acked = false;
  m_pacing.onPush(entry.lastSendTime);
  const uint32_t pid = entry.record->pid;
  const uint32_t seq = entry.record->seq;

  m_history.push(entry);
  bool wasIdle = false;
  {
    const std::lock_guard guard(m_sendLock);
    wasIdle = m_sendQueue.empty();
    if (m_sendQueue.size() >= kCapacity) m_sendQueue.pop_front();
    m_sendQueue.push_back(std::move(entry));
    m_sendQueueEmpty = false;
    if (wasIdle) logPushAfterIdle(m_sendQueue.back());
  }
  m_announcer.countPacket(pid, seq);
  if (m_worker) m_worker->wake();
  return kPushed;
}

void AudioDataQueue::logPushAfterIdle(const VoiceQueueEntry& entry) {
  const uint32_t total = m_totalSent;
  if (g_pushLogged.load(std::memory_order_relaxed) &&
      total - g_pushLoggedTotal.load(std::memory_order_relaxed) < kPushLogMinSends) {
    return;
  }
  g_pushLogged.store(true, std::memory_order_relaxed);
  g_pushLoggedTotal.store(total, std::memory_order_relaxed);
  LOG_RECORD("AudioDataQueue::InnerPushNewVoice") << "InnerPushNewVoice from uid: " << entry.record->uid
                                                  << " sid: " << entry.record->pid << ", so far sent packets:" << total;
}

bool AudioDataQueue::findHistoryPacket(uint32_t seq, VoiceQueueEntry& out, uint32_t& uri) {
  return m_history.find(seq, out, uri);
}

void AudioDataQueue::setAcked(uint32_t seq) {
  const std::lock_guard guard(m_sendLock);
  const auto it = std::find_if(m_sendQueue.rbegin(), m_sendQueue.rend(),
                               [seq](const VoiceQueueEntry& entry) { return entry.seq() <= seq; });
  if (it != m_sendQueue.rend() && it->seq() == seq) it->acked = true;
}

void AudioDataQueue::onVoiceSAck(const protocol::session::PVoiceSAck& ack) {
  const std::lock_guard guard(m_sendLock);
  if (m_rules.params().mode != ResendRules::SendMode::kTimed) return;
  auto it = m_sendQueue.begin();
  while (it != m_sendQueue.end() && it->seq() <= ack.seq) it = m_sendQueue.erase(it);
  // Both run upwards, so one pass over the two removes what the segments name.
  auto segment = ack.segments.begin();
  while (it != m_sendQueue.end() && segment != ack.segments.end()) {
    const uint32_t seq = it->seq();
    if (seq < segment->first) {
      ++it;
    } else if (seq > segment->last) {
      ++segment;
    } else {
      it = m_sendQueue.erase(it);
    }
  }
  m_sendQueueEmpty = m_sendQueue.empty();
}

void AudioDataQueue::setCanSpeak(uint8_t canSpeak) { m_announcer.setCanSpeak(canSpeak != 0); }

void AudioDataQueue::setResendParams(const protocol::session::PMultiResendParams* params) {
  const std::lock_guard guard(m_sendLock);
  m_rules.set(params);
}

void AudioDataQueue::setSendPktIntervalNum(uint32_t count) { m_pacing.setFactor(count); }

void AudioDataQueue::setFecParam(uint8_t value) {
  constexpr uint8_t kEnabledBit = 0x40;
  constexpr uint8_t kSideMask = 0x07;
  const bool enabled = (value & kEnabledBit) != 0;
  const auto rows = static_cast<uint16_t>((value >> 3) & kSideMask);
  const auto cols = static_cast<uint16_t>(value & kSideMask);
  m_fecEnabled = enabled;
  {
    const std::lock_guard guard(m_sendLock);
    const fec::FecGeometry shape{.rows = rows, .cols = cols};
    if (!(m_fec.geometry() == shape)) m_fec.setGeometry(rows, cols);
  }
  LOG_RECORD("AudioDataQueue::setFecParam")
      << "Received FEC param to enable:" << enabled << ", col:" << cols << ", row:" << rows;
}

uint32_t AudioDataQueue::stopVoice(uint32_t pid, uint32_t uid) {
  m_history.clear();
  {
    // The end of the utterance may still wait for the sender thread: it goes out once before the stop notice, so
    // that the listeners hear it.
    const std::lock_guard guard(m_sendLock);
    const uint32_t now = os::nowMs();
    for (VoiceQueueEntry& entry : m_sendQueue) {
      if (entry.sendCount == 0) sendEntry(entry, now);
    }
    m_sendQueue.clear();
    m_sendQueueEmpty = true;
  }
  return sendStopVoice(uid, pid);
}

uint32_t AudioDataQueue::sendStopVoice(uint32_t uid, uint32_t pid) {
  protocol::session::PStopVoice stop;
  stop.uid = uid;
  stop.pid = pid;
  for (uint32_t i = 0; i < kStopNoticeCopies; ++i) m_channel->send(protocol::session::PStopVoice::kUri, stop);
  m_announcer.stop();
  return 0;
}

void AudioDataQueue::postSendingVoiceEvent() {
  postCall(m_channel->taskThread(), this, &AudioDataQueue::raiseSendingVoiceEvent);
}

void AudioDataQueue::raiseSendingVoiceEvent() {
  protocol::session::ETSendingVoiceEvent event;
  event.uid = m_channel->identity().uid;
  m_channel->notifyHost(event);
}

void AudioDataQueue::postP2pPing() { postCall(m_channel->taskThread(), this, &AudioDataQueue::sendP2pPing); }

void AudioDataQueue::sendP2pPing() { m_channel->sendP2pPing(); }

uint32_t AudioDataQueue::getTotalSent() const { return m_totalSent; }

void AudioDataQueue::close() {
  LOG_RECORD("AudioDataQueue::close") << "Closing AudioDataQueue";
  m_announcer.close();
  m_stopping = true;
  std::unique_ptr<os::IWorker> worker;
  {
    const std::lock_guard guard(m_closeLock);
    worker = std::move(m_worker);
  }
  if (!worker) return;
  // Joined, never abandoned: the thread sees the stop at its next wake, which comes at once.
  worker->stop();
  worker.reset();
  LOG_RECORD("AudioDataQueue::senderThreadProc") << "sender thread exit";
}

void AudioDataQueue::onWake() {
  if (m_stopping) return;
  if (++m_wakes >= kWakesPerPeerPing) {
    m_wakes = 0;
    if (m_announcer.talking()) postP2pPing();
  }
  sendStep();
}

void AudioDataQueue::sendStep() {
  // Between talks the queue stays empty for wake after wake: that is seen without the lock. A push clears the flag
  // before it wakes this thread, and the wake ends the next wait, so no packet waits for the next period.
  if (m_sendQueueEmpty) {
    countIdlePass();
    return;
  }
  const std::lock_guard guard(m_sendLock);
  if (m_sendQueue.empty()) {
    countIdlePass();
    return;
  }
  m_idlePasses = 0;
  sendDueEntries();
}

void AudioDataQueue::countIdlePass() {
  if (++m_idlePasses % kIdleLogEvery == 0) {
    LOG_RECORD("AudioDataQueue::sendStep") << "no voice packet to send!!!, times=" << m_idlePasses;
  }
}

void AudioDataQueue::sendDueEntries() {
  ResendRules::Conditions conditions;
  conditions.udpConnected = m_channel->hasUdpConnected();
  conditions.smoothedIntervalMs = m_pacing.smoothedMs();
  // Only a paced interval looks at the kind.
  if (conditions.smoothedIntervalMs != 0) conditions.voiceKind = m_channel->voiceKind();
  // The clock is read again after every send, which may take its time; the checks in between take none to speak of,
  // so the entries up to the next send share one reading.
  uint32_t now = os::nowMs();
  for (auto it = m_sendQueue.begin(); it != m_sendQueue.end();) {
    if (m_rules.isDone(*it, now, conditions.udpConnected)) {
      it = m_sendQueue.erase(it);
      continue;
    }
    if (m_rules.isDue(*it, now, conditions)) {
      sendEntry(*it, now);
      now = os::nowMs();
    }
    ++it;
  }
  m_sendQueueEmpty = m_sendQueue.empty();
}

void AudioDataQueue::sendEntry(VoiceQueueEntry& entry, uint32_t now) {
  const bool first = entry.sendCount == 0;
  if (first) entry.firstSendTime = now;
  // Every copy carries the time of the first send, by which the listeners measure the delay.
  entry.record->time = entry.firstSendTime;
  if (entry.packed()) {
    m_channel->sendPacked(static_cast<const PPackChatQualityVoiceEx&>(*entry.record));
  } else {
    m_channel->send(entry.uri, *entry.record);
    if (first && m_fecEnabled) sendFecData(entry);
  }
  if (first) m_channel->emit(m_sendPacketEvent);
  ++entry.sendCount;
  entry.lastSendTime = now;
  if (++m_totalSent % kSentLogEvery == 0) {
    LOG_RECORD("AudioDataQueue::sendAudioPacket") << "$$m_totalSendVoice=" << m_totalSent.load();
  }
}

void AudioDataQueue::sendFecData(const VoiceQueueEntry& entry) {
  if (!m_fec.active()) return;
  tav::Pack pack(m_fecBuffer);
  pack.push_uint32(entry.uri);
  entry.record->marshal(pack);
  const FecParityOutput parities = m_fec.add(entry.record->seq, pack.view());

  const auto send = [&](protocol::session::PVoiceFecData::Kind kind, uint32_t tag, std::string_view parity) {
    if (parity.empty()) return;
    const fec::FecGeometry shape = m_fec.geometry();
    protocol::session::PVoiceFecData data;
    data.kind = kind;
    data.rows = shape.rows;
    data.cols = shape.cols;
    data.tag = tag;
    data.uid = entry.record->uid;
    data.pid = entry.record->pid;
    data.parity = protocol::session::VoiceBytes::borrow(parity);
    m_channel->send(protocol::session::PVoiceFecData::kUri, data);
    m_channel->emit(m_fecSentEvent);
  };
  send(protocol::session::PVoiceFecData::Kind::kRow, parities.rowTag, parities.rowParity);
  send(protocol::session::PVoiceFecData::Kind::kColumn, parities.colTag, parities.colParity);
}
