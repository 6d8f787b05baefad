/*
 * Watches packet numbers per speaker and sends NAKs for the holes, on two paths that share the
 * speaker table under m_lock. On the delivering thread, onPacket compares a number with the
 * speaker's newest, and a jump goes to askAtOnce, which records the gap as pending and sends a NAK
 * straight away. On the round thread, runRound gathers what is still pending into one NAK for all
 * speakers. Both paths are numbered by stamp from the one counter in m_nak. Rounds run only
 * between setParams, which starts the thread, and stop, which joins it and empties the table.
 */
#include "audio/receive/AudioMultiResend.h"

#include <algorithm>

#include "audio/receive/IResendChannel.h"
#include "audio/receive/ResendSeq.h"
#include "foundation/LogRecord.h"

using protocol::session::PMultiResendParams;
using protocol::session::PVoiceNak;
using protocol::session::PVoiceNakPerUser;
using protocol::session::SeqSegment;

namespace {

/// The last sequence number of a quiet speaker's entry in the NAK sent at once: it asks for its segments only.
constexpr uint32_t kNoLastSeq = 0xFFFFFFFF;

}  // namespace

AudioMultiResend::AudioMultiResend(IResendChannel& channel, protocol::audiosdk::IAudioEngine* engine)
    : m_channel(channel), m_engine(engine) {}

// The worker's lambdas hold `this`, so the thread has to be joined before any member goes.
AudioMultiResend::~AudioMultiResend() { stop(); }

void AudioMultiResend::setParams(const PMultiResendParams& params) {
  uint32_t noDataMs = 0, maxResendMs = 0;
  {
    const std::lock_guard guard(m_lock);
    m_noDataMs = params.minNoDataInterval != 0 ? params.minNoDataInterval : kDefaultNoDataMs;
    // A jitter buffer of 250 ms, or of 0, still gives 400 ms; one of 1000 ms gives 1000.
    m_maxResendMs = std::max(params.jitterBufferLen, kMinMaxResendMs);
    noDataMs = m_noDataMs;
    maxResendMs = m_maxResendMs;
    // A round thread about to start counts its first minute from now. Only the switcher calls this and `stop`, one
    // at a time, so the thread is stopped exactly when the flag says so.
    if (m_stopped) m_lastSweepMs = os::nowMs();
  }
  m_roundMs = params.minResendInterval != 0 ? params.minResendInterval : kDefaultRoundMs;
  {
    const std::lock_guard guard(m_workerLock);
    // With a worker already running, only the pacing above changes and the known speakers stay.
    // The flag is cleared before the start, or the first round could see it set and return.
    if (m_worker == nullptr) {
      m_stopped = false;
      m_worker = os::startWorker(
          {.timeoutMs = [this] { return m_roundMs.load(); }, .step = [this] { runRound(); }, .highPriority = true});
    }
  }
  LOG_RECORD("AudioMultiResend::setParams")
      << "enable multi resend = " << params.enable << ", minResendInterval = " << m_roundMs.load()
      << ", noDataInterval = " << noDataMs << ", maxResendInterval = " << maxResendMs;
}

void AudioMultiResend::stop() {
  {
    const std::lock_guard guard(m_lock);
    m_users.clear();
  }
  m_stopped = true;
  std::unique_ptr<os::IWorker> worker;
  {
    const std::lock_guard guard(m_workerLock);
    worker = std::move(m_worker);
  }
  // Joined with neither lock held: a round in progress needs m_lock to finish, so a stop that held
  // it would wait forever.
  if (worker != nullptr) worker->stop();
}

void AudioMultiResend::onVoice(uint32_t uid, uint32_t seq) { onPacket(uid, seq, 0, false); }

// The last frame number goes along to the gap's record; an empty list gives 0, as plain voice
// does.
void AudioMultiResend::onQualityVoice(uint32_t uid, uint32_t seq, std::span<const uint32_t> frameSeqs) {
  onPacket(uid, seq, frameSeqs.empty() ? 0 : frameSeqs.back(), true);
}

void AudioMultiResend::removeUser(uint32_t uid) {
  const std::lock_guard guard(m_lock);
  m_users.erase(uid);
}

void AudioMultiResend::reset() {
  const std::lock_guard guard(m_lock);
  m_users.clear();
}

void AudioMultiResend::setAudioEngine(protocol::audiosdk::IAudioEngine* engine) {
  // Rounds use the engine under this same lock, so once this returns no round is still working
  // with the previous one.
  const std::lock_guard guard(m_lock);
  m_engine = engine;
}

void AudioMultiResend::onPacket(uint32_t uid, uint32_t seq, uint32_t frameSeq, bool quality) {
  seq = resendseq::original(seq);
  const std::lock_guard guard(m_lock);
  const uint32_t now = os::nowMs();
  const auto it = m_users.find(uid);
  // The first packet only sets the starting point; nothing before it counts as missed.
  if (it == m_users.end()) {
    m_users.emplace(uid, MultiResendUser(seq, now, quality));
    return;
  }
  MultiResendUser& user = it->second;
  if (user.quality != quality) {
    // The speaker's packets changed form; its numbers are not comparable. The next packet starts afresh.
    m_users.erase(it);
    return;
  }
  // lastTime moves here along with the newest number. It is what addToRound and forgetIdleUsers
  // measure silence from.
  if (seq > user.lastSeq) {
    askAtOnce(uid, user, seq, frameSeq, now);
    user.lastSeq = seq;
    user.lastTime = now;
    return;
  }
  user.arrived(seq);
}

// Runs under m_lock, sending included. With 50 packets missing, asked is 40 and first lies 40
// steps below seq, so the oldest 10 never become pending and no later round asks for them.
void AudioMultiResend::askAtOnce(uint32_t uid, MultiResendUser& user, uint32_t seq, uint32_t frameSeq, uint32_t now) {
  const uint32_t missing = resendseq::missingBetween(user.lastSeq, seq);
  if (missing < 1) return;
  const uint32_t asked = std::min(missing, kMaxAskedAtOnce);
  const uint32_t first = seq - asked * resendseq::kStep;
  user.addMissing(first, asked, frameSeq);

  m_nak.users.clear();
  PVoiceNakPerUser& entry = m_nak.users[uid];
  entry.lastSeq = kNoLastSeq;
  // Both ends are inclusive: seq itself has arrived, so the last one asked for is a step below it.
  entry.segments.push_back(SeqSegment::of(first, seq - resendseq::kStep));
  reportSegments(uid, entry, user.quality, now);
  stamp(m_nak);
  send(m_nak, missing);
}

void AudioMultiResend::runRound() {
  uint32_t count = 0;
  {
    const std::lock_guard guard(m_lock);
    if (m_stopped) return;
    m_roundNak.users.clear();
    const uint32_t now = os::nowMs();
    // Unsigned subtraction stays right when the millisecond clock wraps: from 0xFFFFFFFB to 5 is
    // 10.
    if (now - m_lastSweepMs >= kIdleUserMs) {
      m_lastSweepMs = now;
      forgetIdleUsers(now);
    }
    for (auto& [uid, user] : m_users) count += addToRound(uid, user, now);
    // An empty NAK must not reach send, which reads the first user; returning here also uses up no
    // counter.
    if (m_roundNak.users.empty()) return;
    stamp(m_roundNak);
  }
  // m_roundNak is touched by the round thread alone, so it can be read without the lock, and
  // packets are not held up while it goes out.
  send(m_roundNak, count);
}

uint32_t AudioMultiResend::addToRound(uint32_t uid, MultiResendUser& user, uint32_t now) {
  // Done before the segments are taken, so that what the engine has no use for is not asked for
  // again.
  if (!user.pending.empty() && m_engine != nullptr) user.dropUnwanted(*m_engine, uid);
  std::vector<SeqSegment> segments = user.takeRoundSegments();
  if (segments.empty()) {
    // Nothing missed, but a speaker gone quiet within the jitter buffer's reach may have lost its last packets.
    const uint32_t quiet = now - user.lastTime;
    // With the defaults of 200 and 400 ms, a speaker quiet for 150 ms is skipped, one quiet for
    // 300 ms gets an entry with its last number and no segments, and one quiet for 450 ms is
    // skipped again.
    if (quiet < m_noDataMs || quiet > m_maxResendMs) return 0;
  }
  PVoiceNakPerUser& entry = m_roundNak.users[uid];
  entry.lastSeq = user.lastSeq;
  entry.segments = std::move(segments);
  reportSegments(uid, entry, user.quality, now);
  return static_cast<uint32_t>(user.pending.size());
}

void AudioMultiResend::forgetIdleUsers(uint32_t now) {
  std::erase_if(m_users, [now](const auto& user) { return now - user.second.lastTime > kIdleUserMs; });
}

void AudioMultiResend::reportSegments(uint32_t uid, const PVoiceNakPerUser& entry, bool quality, uint32_t now) {
  for (const SeqSegment& segment : entry.segments) {
    reportResendRequest(m_channel, quality, uid, segment.first, resendseq::segmentCount(segment.first, segment.last),
                        now, ResendSource::kMulti);
  }
}

void AudioMultiResend::stamp(PVoiceNak& nak) {
  ++m_nak.counter;
  // An own uid of 0 counts as not known yet and is asked for again with the next NAK; once known
  // it is kept.
  if (m_nak.ownUid == 0) m_nak.ownUid = m_channel.ownUid();
  nak.counter = m_nak.counter;
  nak.ownUid = m_nak.ownUid;
}

void AudioMultiResend::send(const PVoiceNak& nak, uint32_t count) {
  // Losing a NAK costs a round, so every NAK goes at least twice.
  const int copies = count >= kCountForThirdCopy ? 3 : 2;
  for (int i = 0; i < copies; ++i) m_channel.sendNak(nak);
  // The host hears of one uid per NAK, the first in it, even when a round asks for several
  // speakers. `nak.users` must not be empty.
  m_channel.notifyResendAsked(nak.users.begin()->first);
}
