/*
 * Holds one speaker's voice frames in sequence order and hands them to the audio engine one per
 * call, weighing delay against loss. putFrame trims a full buffer and inserts; Get waits for the
 * prefetch, then plays the next frame, reports a missing one or waits for it. m_lastPlayed divides
 * the two sides: frames at or below it are refused, and gaps are measured from it. Twice a second
 * at most, Get also runs adjust, which lengthens the delay through m_pendingEmpty or discards
 * frames. State is guarded by m_lock, while listener notices and registry calls go out after it is
 * released.
 */
#include "audio/jitter/CAudioJitterBuffer.h"

#include <algorithm>

#include "audio/jitter/JitterDelayControl.h"
#include "audio/jitter/JitterNotices.h"
#include "audio/jitter/JitterProcessStats.h"
#include "audio/jitter/JitterRegistry.h"
#include "audiosdk/IJitterBufferListener.h"
#include "foundation/LogRecord.h"
#include "platform/os/Clock.h"
#include "statistics/AudioStatManager.h"

namespace {

using Kind = JitterNotices::Kind;
using Drop = JitterProcessStats::Drop;

/// A frame further ahead of the last one played than this is refused.
constexpr uint32_t kMaxAheadFrames = 30'000;
/// A gap up to this many frames is played through as losses; a larger one jumps.
constexpr uint32_t kMaxSkippedGap = 20;
constexpr uint32_t kAdjustIntervalMs = 500;
constexpr uint32_t kGetLogInterval = 500;
/// The delay control looks only at this many arrivals or more.
constexpr size_t kMinControlArrivals = 300;
// Frames removed by clearDelay beyond this many are not kept for a later gap.
constexpr size_t kMaxSecondaryFrames = 100;
/// The get-time ring never needs more entries than a buffer can hold frames.
constexpr size_t kMaxGetTimes = 8192;
constexpr uint32_t kUserTraceJitterBit = 0x2;

// Checkpoints of the call-flow traces.
enum Checkpoint : uint16_t {
  kPutCalled = 121,
  kInserted = 172,
  kRefused = 183,
  kGetCalled = 305,
  kNextMissing = 393,
  kSkippedOne = 423,
  kJumpAfterGap = 479,
  kBackToPrefetch = 484,
  kWaitingForNext = 492,
  kEngineStarving = 496,
  kJumpWhileStarving = 499,
  kHandedOut = 582,
  kNothingHandedOut = 605,
  kClearCalled = 650,
  kPrefetchAdjusted = 965,
  kDelayAdded = 1134,
  // The keys from here on carry an amount as their count, such as a delay or a number of frames,
  // where the ones above mark a pass through the code.
  kTraceStartCount = 65532,
  kTraceStartDelay = 65533,
  kDiscarded = 65534,
  kPendingEmpty = 65535,
};

JitterRegistry& registry() { return JitterRegistry::instance(); }
JitterProcessStats& processStats() { return JitterProcessStats::instance(); }

}  // namespace

CAudioJitterBuffer::CAudioJitterBuffer(uint32_t sid, std::shared_ptr<StatEventSink> stats)
    : m_sid(sid), m_stats(std::move(stats)) {
  // Registration comes last, when the members are already built, and the destructor undoes it with
  // the same sid.
  registry().add(sid, *this);
}

CAudioJitterBuffer::~CAudioJitterBuffer() {
  uint32_t uid = 0;
  {
    // The uid is copied out and the lock released before the registry is called, the same order
    // that putFrame and setPrefetchCount keep.
    const std::lock_guard guard(m_lock);
    uid = m_uid;
  }
  registry().remove(m_sid, *this, uid);
}

// ---- The channel's settings

void CAudioJitterBuffer::applyChannel(const JitterChannelSettings& channel) {
  const std::lock_guard guard(m_lock);
  // The flags go first, because setPrefetchLocked reads kJitterPrefetchAdjust from them to decide
  // whether to schedule a top-up.
  m_settings.switchFlags = channel.switchFlags;
  // A saved count of 0 leaves the present one alone; passing it on would wipe a count the buffer
  // has already chosen.
  if (channel.savedPrefetch != 0) setPrefetchLocked(channel.savedPrefetch);
  setLowLostLocked(channel.lowLostWord);
  m_settings.streamType = channel.streamType;

  m_settings.applyClearProportion(channel.clearProportion);
  LOG_RECORD("CAudioJitterBuffer::setMiscParams") << "setJitterbufferMiscParams sid " << m_sid << "/uid " << m_uid
                                                  << " clearDelayProportion:" << m_settings.clearProportion;
  m_settings.applyDiscreteInterval(channel.discreteIntervalMs);
  LOG_RECORD("CAudioJitterBuffer::setDiscreteIntervalParams")
      << "setJitterbufferDiscreteIntervalParams sid/uid/value " << m_sid << ", " << m_uid << ", "
      << channel.discreteIntervalMs << ", " << m_settings.discreteIntervalMs;
  // The capacity follows only when the mode, the frame duration or the stream type change.
  m_settings.applyMaxLength(channel.maxLengthWord);
  LOG_RECORD("CAudioJitterBuffer::setMaxLen")
      << "set JitterBuffer Max Len of sid " << m_sid << "/uid " << m_uid
      << " lowLostMaxBufMs:" << m_settings.lowLostMaxMs << " lowDelayMaxBufMs:" << m_settings.lowDelayMaxMs;
}

void CAudioJitterBuffer::applySwitchFlags(uint32_t flags) {
  const std::lock_guard guard(m_lock);
  m_settings.switchFlags = flags;
  LOG_RECORD("CAudioJitterBuffer::setSwitchFlags")
      << "Enable JitterBuffer flags of sid " << m_sid << "/uid " << m_uid << " to " << flags;
  // Only a buffer that holds fewer frames than the prefetch asks for needs a top-up. It is merely
  // scheduled here; adjust carries it out once the buffer is playing.
  if (m_settings.has(kJitterPrefetchAdjust) && m_prefetch != 0 && m_prefetch > m_frames.size())
    m_prefetchAdjustPending = true;
}

void CAudioJitterBuffer::applyLowLost(uint32_t word) {
  const std::lock_guard guard(m_lock);
  setLowLostLocked(word);
}

void CAudioJitterBuffer::setLowLostLocked(uint32_t word) {
  m_settings.lowLost = JitterLowLost::decode(word);
  LOG_RECORD("CAudioJitterBuffer::setLowLostParams")
      << "Enable JitterBuffer lowlost params ,  of sid " << m_sid << "/uid " << m_uid
      << " to ll_calc_cnt:" << m_settings.lowLost.calc << " ll_shrk_cnt:" << m_settings.lowLost.count
      << " ll_shrk_lmt:" << m_settings.lowLost.limitMs;
}

bool CAudioJitterBuffer::applyPrefetchCount(uint32_t count) {
  const std::lock_guard guard(m_lock);
  return setPrefetchLocked(count);
}

bool CAudioJitterBuffer::setPrefetchLocked(uint32_t count) {
  // Both must match, since the buffer can choose m_prefetch itself without touching
  // m_savedPrefetch. If it chose 6, a setting of 6 is still a change unless 6 was also the last
  // one set, and setPrefetchCount then saves it.
  if (m_prefetch == count && m_savedPrefetch == count) return false;
  m_prefetch = count;
  m_savedPrefetch = count;
  LOG_RECORD("CAudioJitterBuffer::setPrefetchCount")
      << "Setting preFetchCount of JitterBuffer to " << count << ", m_switchFlags:" << m_settings.switchFlags;
  // A count of 0 gives nothing to top up to: it hands the choice back to choosePrefetchLocked, and
  // prefetchDone stays false until one is made.
  if (m_settings.has(kJitterPrefetchAdjust) && count != 0) m_prefetchAdjustPending = true;
  return true;
}

void CAudioJitterBuffer::applyStreamType(uint32_t type) {
  const std::lock_guard guard(m_lock);
  m_settings.streamType = type;
  recomputeMaxFrames();
}

// ---- The engine's slots

bool CAudioJitterBuffer::putFrame(uint32_t uid, uint32_t /*unused1*/, uint32_t seq, std::string_view data,
                                  uint32_t timestamp, uint32_t /*unused2*/, uint8_t flag) {
  // putLocked notes here what has to go to the registry, so that it can be done once the lock is
  // released.
  AfterPut after;
  std::unique_lock lock(m_lock);
  JitterNotices notices(m_listener);
  const bool inserted = putLocked(uid, seq, data, timestamp, flag, notices, after);
  lock.unlock();
  // Delivered without the lock, so a listener that calls back into this buffer does not meet a
  // lock its own thread holds.
  notices.deliver();

  // What reaches the registry goes with the buffer's own lock released.
  if (after.bestDelaySample != 0) registry().setBestDelayFor(m_sid, *this, after.uid, after.bestDelaySample);
  if (after.choosePrefetch) {
    const auto inputs = registry().prefetchInputs(m_sid, *this, after.uid);
    auto choice =
        jitter_rules::choosePrefetch(inputs.savedPrefetch, inputs.bestDelayMs, after.frameMs, after.framesPerTimestamp);
    // The lock is needed again because reachablePrefetch reads the capacity, and because another
    // thread may have set m_prefetch in the meantime. A count set so is kept, and the log line and
    // the event then tell of the choice, not of the count in force.
    lock.lock();
    // Only the default multiple is cut to what the buffer can reach; the other choices are taken
    // as they come.
    if (choice.reason == PrefetchReason::kDefaultMultiple) choice.count = reachablePrefetch(choice.count);
    if (m_prefetch == 0) m_prefetch = choice.count;
    lock.unlock();
    LogRecord line = LOG_RECORD("CAudioJitterBuffer::getBestPrefetchCount");
    line << "Best prefetch count of (sid:" << m_sid << ", uid:" << after.uid;
    switch (choice.reason) {
      case PrefetchReason::kConfigured:
        line << ") to the setting value " << choice.count;
        break;
      case PrefetchReason::kBestDelay:
        line << ") to " << choice.count << ", bestTotalDelay:" << choice.extra;
        break;
      case PrefetchReason::kDefaultTimeDelay:
        line << ") to " << choice.count << " by default time delay";
        break;
      case PrefetchReason::kDefaultMultiple:
        line << ") to default value " << choice.count;
        break;
    }
    AudioEventMessage_CalJitterBufferPrefetch message;
    message.reason = choice.reason;
    message.prefetchCount = choice.count;
    message.frameLenMs = after.frameMs;
    message.extra = choice.extra;
    message.sid = m_sid;
    message.uid = after.uid;
    queue(std::move(message));
  }
  return inserted;
}

bool CAudioJitterBuffer::putLocked(uint32_t uid, uint32_t seq, std::string_view data, uint32_t timestamp, uint8_t flag,
                                   JitterNotices& notices, AfterPut& after) {
  const uint32_t now = os::nowMs();
  m_log.check(now, {m_uid, m_settings.streamType, static_cast<uint32_t>(m_frames.size()), m_prefetch,
                    static_cast<uint32_t>(m_secondary.size()), bufferedDelayLocked()});
  ++m_log.counts.puts;
  m_log.countPut(now);
  processStats().countPut();
  checkpoint(kPutCalled);

  // The first frame settles the speaker's uid and whether the traces run. reset leaves both as
  // they are.
  if (!m_seenFrame) {
    m_seenFrame = true;
    m_uid = uid;
    LOG_RECORD("CAudioJitterBuffer::putFrame") << "New jitterbuffer received frame from user " << uid;
    m_userTrace = m_stats != nullptr && (m_stats->getUserTraceConfig() & kUserTraceJitterBit) != 0;
  }

  // This comes before the frame is judged, since clearing may put m_lastPlayed back to 0, and then
  // the late test refuses only seq 0 and the test for frames too far ahead is off.
  checkFill(notices);

  if (m_settings.has(kJitterBestDelay) && m_bestDelaySample != 0) {
    // Taking the sample out by exchange reports each one once. controlDelay leaves it here because
    // it runs inside Get with the lock held.
    after.bestDelaySample = std::exchange(m_bestDelaySample, 0);
    after.uid = m_uid;
  }

  // The result is also the index into insertResults: 0 inserted, 1 too late, 2 too far ahead, 3
  // duplicate. With m_lastPlayed at 1000, seq 1000 is late, 31000 may still go in and 31001 is
  // refused.
  uint32_t result = 0;
  if (seq <= m_lastPlayed) {
    result = 1;  // too late
  } else if (m_lastPlayed != 0 && seq - m_lastPlayed > kMaxAheadFrames) {
    result = 2;  // too far ahead
  } else if (m_frames.insert(uid, seq, data, timestamp, flag) == JitterFrameList::Insert::kDuplicate) {
    result = 3;
  }
  ++m_log.counts.insertResults[result];
  if (result == 0) {
    checkpoint(kInserted);
    m_arrivals.recordArrival(seq, now, timestamp);
    m_log.countInserted(now);
    processStats().countInserted();
  } else {
    checkpoint(kRefused);
    ++m_log.counts.refused;
    // Refused frames are passed on as well, with the flag telling how to treat them.
    m_arrivals.recordLateArrival(seq, now, timestamp, m_settings.has(kJitterLogRefusedArrival));
  }

  // Delay still to add that would take the buffer past most of its capacity is given up bit by bit.
  if (m_pendingEmpty > 0 && !m_frames.empty() &&
      uint64_t{m_frames.newest().seq - m_lastPlayed} + m_pendingEmpty > uint64_t{m_maxFrames} * 70 / 100)
    --m_pendingEmpty;

  // During play the log is emptied from Get. If the engine stops asking while frames keep coming,
  // this is what bounds it.
  if (m_arrivals.size() > JitterArrivalLog::kMaxEntries) m_arrivals.clear();
  choosePrefetchLocked(timestamp, after);
  return result == 0;
}

void CAudioJitterBuffer::checkFill(JitterNotices& notices) {
  const auto count = static_cast<uint32_t>(m_frames.size());
  if (count >= m_maxFrames) {
    // With a capacity of 100 and a clearProportion of 40, the hundredth frame held makes the next
    // put remove 60 and keep 40.
    clearDelay(keptWhenFull(), notices);
    // Empty frames still owed would add back delay that was just cut.
    m_pendingEmpty = 0;
    return;
  }
  const uint64_t level = uint64_t{count} + m_pendingEmpty;
  // The trace starts and stops at different levels, so a fill hovering around one of them does not
  // restart it over and over. For a capacity of 100 it starts at 54 and ends at 50.
  if (level > m_maxFrames / 2 + 3 && !m_fillTrace.active() && m_userTrace) {
    m_fillTrace.start(os::nowMs());
    m_fillTrace.add(kPendingEmpty, m_pendingEmpty);
  } else if (level <= m_maxFrames / 2 && m_fillTrace.active()) {
    m_fillTrace.reset();
  }
}

void CAudioJitterBuffer::choosePrefetchLocked(uint32_t timestamp, AfterPut& after) {
  // The frames of the first packet tell how many frames a packet carries.
  if (m_firstTimestamp == 0) {
    m_firstTimestamp = timestamp;
    return;
  }
  // The first frame is already counted, as m_framesPerTimestamp starts at 1, so each further frame
  // with its timestamp adds one.
  if (timestamp == m_firstTimestamp) {
    ++m_framesPerTimestamp;
    return;
  }
  // A different timestamp has come, so the count of the first one can be used. A prefetch already
  // set or chosen stands.
  if (m_prefetch != 0) return;
  if (m_settings.has(kJitterBestDelay)) {
    // The best delay is held by the registry, so the choice is put off until putFrame has released
    // the lock; the values it needs are copied now.
    after.choosePrefetch = true;
    after.uid = m_uid;
    after.frameMs = frameMsOrDefault();
    after.framesPerTimestamp = m_framesPerTimestamp;
    return;
  }
  // With 2 frames per timestamp this asks for 8 frames in the low-lost mode and 6 in the others,
  // cut to what the buffer keeps when full.
  m_prefetch = reachablePrefetch((m_mode == kJitterLowLost ? 4 : 3) * m_framesPerTimestamp);
}

bool CAudioJitterBuffer::Get(std::string& data, uint32_t& seq, uint8_t& flag, uint32_t& timestamp, bool skipAllowed,
                             int32_t engineDelayMs) {
  std::unique_lock lock(m_lock);
  JitterNotices notices(m_listener);
  const bool handed = getLocked(data, seq, flag, timestamp, skipAllowed, engineDelayMs, notices);
  lock.unlock();
  notices.deliver();
  return handed;
}

// True means the engine got something: a frame, or empty data that stands for a missing frame when
// seq is set and for added delay when seq is 0. False means there is nothing to play yet.
bool CAudioJitterBuffer::getLocked(std::string& data, uint32_t& seq, uint8_t& flag, uint32_t& timestamp,
                                   bool skipAllowed, int32_t engineDelayMs, JitterNotices& notices) {
  const uint32_t now = os::nowMs();
  checkpoint(kGetCalled);
  if (m_settings.has(kJitterGetTimes)) noteGetTime(now);
  ++m_log.counts.gets;
  m_log.countGet(now);
  processStats().countGet();
  if (++m_getCalls % kGetLogInterval == 0) {
    LOG_RECORD("CAudioJitterBuffer::Get")
        << " audio engine buffer delay: " << engineDelayMs << " jitter buffer len: " << m_frames.size()
        << " jitter buffer delay: " << bufferedDelayLocked();
  }
  // The first call only starts the interval, so the delay is first adjusted half a second later at
  // the earliest. The unsigned difference stays right when the clock wraps.
  if (!m_adjusting) {
    m_adjusting = true;
    m_lastAdjustMs = now;
  } else if (now - m_lastAdjustMs >= kAdjustIntervalMs) {
    m_lastAdjustMs = now;
    adjust(engineDelayMs, notices);
  }

  // Cleared before any return, so a call that hands out no frame leaves no values of an earlier
  // one. data is untouched when the answer is false.
  seq = 0;
  flag = 0;
  timestamp = 0;
  // One empty frame per call, ahead of everything else. m_lastPlayed stays where it is, so the
  // frames behind it wait one call longer and the delay grows by a frame.
  if (m_pendingEmpty > 0) {
    --m_pendingEmpty;
    ++m_log.counts.emptyHandedOut;
    countHandedOut(now);
    notices.add(Kind::kEmpty, 0);
    data.clear();
    return true;
  }
  // Nothing is played until enough is buffered. reset and a large gap bring the buffer back to
  // this state.
  if (m_state == kPrefetching) {
    if (!prefetchDone()) return false;
    m_state = kPlaying;
  }
  if (m_frames.empty()) {
    checkpoint(kNothingHandedOut);
    return false;
  }

  bool fromSecondary = false;
  const uint32_t oldest = m_frames.oldest().seq;
  // With m_lastPlayed at 0 nothing counts as missing, and the oldest frame is played whatever its
  // seq.
  if (m_lastPlayed != 0 && oldest != m_lastPlayed + 1) {
    checkpoint(kNextMissing);
    ++m_log.counts.mismatches;
    bool dropped = false;
    // The missing frame was removed by clearDelay, not lost. It is played after all if the buffer
    // has since drained below a third; otherwise it is skipped at once, even when skipAllowed is
    // false. With a capacity of 90, 29 frames bring it back and 30 skip it.
    if (m_settings.has(kJitterSecondary) && !m_secondary.empty() && m_secondary.oldest().seq == m_lastPlayed + 1) {
      if (m_frames.size() < m_maxFrames / 3) {
        fromSecondary = true;
        ++m_log.counts.retrieved;
      } else {
        dropped = true;
      }
    }
    if (!fromSecondary && (skipAllowed || dropped)) {
      // With 50 played last and 53 the oldest, two calls hand out 51 and 52 as empty data, and the
      // third finds no gap and plays 53.
      if (int64_t{oldest} - m_lastPlayed <= kMaxSkippedGap) {
        // Play the gap through, one missing frame per call.
        ++m_lastPlayed;
        if (dropped) {
          notices.add(Kind::kDiscarded, m_lastPlayed);
          ++m_log.counts.skippedDropped;
        } else {
          notices.add(Kind::kLost, m_lastPlayed);
          ++m_log.counts.skippedLost;
        }
        JitterArrivalLog::Entry& entry = m_arrivals.at(m_lastPlayed);
        entry.playoutMs = now;
        entry.played = true;
        data.clear();
        seq = m_lastPlayed;
        countHandedOut(now);
        // Frames set aside at or below the last one played can no longer be used.
        m_secondary.dropUpTo(m_lastPlayed);
        checkpoint(kSkippedOne);
        return true;
      }
      // A large gap is jumped only with a full prefetch behind it. Until then the state goes back
      // to prefetching; once that is done, a later call comes through here again and goes on to
      // handOut, which plays the oldest frame.
      if (!prefetchDone()) {
        m_state = kPrefetching;
        checkpoint(kBackToPrefetch);
        return false;
      }
      checkpoint(kJumpAfterGap);
    } else if (!fromSecondary) {
      checkpoint(kWaitingForNext);
      // The engine still has sound to play, so the missing frame gets more time to arrive.
      if (engineDelayMs >= 0) {
        checkpoint(kNothingHandedOut);
        return false;
      }
      // The engine has run dry: waiting longer only lengthens the silence.
      checkpoint(kEngineStarving);
      // Waiting ends only when more than the prefetch is held: with a prefetch of 6, 7 frames jump
      // and 6 go on waiting.
      if (m_prefetch == 0 || m_prefetch >= m_frames.size()) {
        checkpoint(kNothingHandedOut);
        return false;
      }
      checkpoint(kJumpWhileStarving);
      if (m_lastPlayed != 0) m_log.counts.jumpLost += notices.addRange(Kind::kLost, m_lastPlayed + 1, oldest - 1);
      // From here controlDelay is to judge only arrivals after the jump.
      m_arrivals.clear();
      m_playedSinceControl = 0;
    }
  }
  handOut(fromSecondary, engineDelayMs, notices, data, seq, flag, timestamp);
  traceDelay(engineDelayMs);
  return true;
}

void CAudioJitterBuffer::handOut(bool fromSecondary, int32_t engineDelayMs, JitterNotices& notices, std::string& data,
                                 uint32_t& seq, uint8_t& flag, uint32_t& timestamp) {
  const uint32_t now = os::nowMs();
  // Measured before the frame is taken, so it still counts towards the delay. A negative engine
  // delay counts as 0.
  processStats().countDelay(uint64_t{bufferedDelayLocked()} + static_cast<uint32_t>(std::max(engineDelayMs, 0)));
  JitterFrameList& list = fromSecondary ? m_secondary : m_frames;
  JitterFrame frame = list.takeOldest();
  if (JitterArrivalLog::Entry* entry = m_arrivals.find(frame.seq)) {
    // The frame is heard once the engine has played what it already holds. A negative delay works
    // through unsigned wrap: 1000 and -20 give 980.
    entry->playoutMs = now + static_cast<uint32_t>(engineDelayMs);
    entry->played = true;
  }
  m_lastPlayed = frame.seq;
  data.assign(frame.data);
  seq = frame.seq;
  timestamp = frame.timestamp;
  flag = frame.flag;
  notices.add(Kind::kPlayed, frame.seq, frame.flag);
  // The bytes were copied into the caller's string above, so the frame's own string can go back to
  // the list.
  list.recycle(std::move(frame.data));
  m_secondary.dropUpTo(m_lastPlayed);
  ++m_playedSinceControl;
  countHandedOut(now);
  checkpoint(kHandedOut);
}

void CAudioJitterBuffer::countHandedOut(uint32_t nowMs) {
  ++m_log.counts.handedOut;
  m_log.countHandedOut(nowMs);
  processStats().countHandedOut();
}

void CAudioJitterBuffer::traceDelay(int32_t engineDelayMs) {
  if (!m_userTrace) return;
  // Like the engine's own figure, compared unsigned: a negative total shows as a large one.
  const uint32_t total = bufferedDelayLocked() + static_cast<uint32_t>(engineDelayMs);
  const bool lowDelay = m_mode == kJitterLowDelay;
  if (!m_delayTrace.active()) {
    // Outside the low-delay mode a trace starts above 300 ms and ends below 220, so that small
    // swings around one bound do not cut it up.
    if ((lowDelay && total > 200) || total > 300) {
      m_delayTrace.start(os::nowMs());
      m_delayTrace.add(kTraceStartDelay, total);
      m_delayTrace.add(kTraceStartCount, static_cast<uint32_t>(m_frames.size()));
    }
  } else if ((lowDelay && total < 150) || total < 220) {
    m_delayTrace.reset();
  }
}

void CAudioJitterBuffer::setMode(uint32_t mode) {
  const std::lock_guard guard(m_lock);
  m_mode = mode;
  // Without a frame duration there is no capacity to work out; setFrameDuration does it when the
  // duration comes.
  if (m_frameMs != 0) recomputeMaxFrames();
}

// Starts playback over for the same speaker: the settings, the listener and m_prefetch stay, so
// the next start waits for the same count and does not choose again.
void CAudioJitterBuffer::reset() {
  const std::lock_guard guard(m_lock);
  m_state = kPrefetching;
  m_lastPlayed = 0;
  m_arrivals.clear();
  m_playedSinceControl = 0;
  m_pendingEmpty = 0;
  m_firstTimestamp = 0;
  m_framesPerTimestamp = 1;
  // Has to come before the frames are cleared, as it counts them.
  if (m_listener != nullptr) processStats().countDrop(m_mode, Drop::kReset, static_cast<uint32_t>(m_frames.size()));
  m_frames.clear();
  m_fillTrace.reset();
  m_delayTrace.reset();
}

void CAudioJitterBuffer::setPrefetchCount(uint32_t count) {
  bool changed = false;
  {
    const std::lock_guard guard(m_lock);
    changed = setPrefetchLocked(count);
  }
  // Saved only on a real change, and after the lock is released.
  if (changed) registry().savePrefetchCountFor(m_sid, *this, count);
}

uint32_t CAudioJitterBuffer::getBufferedDelay() {
  const std::lock_guard guard(m_lock);
  return bufferedDelayLocked();
}

void CAudioJitterBuffer::setFrameDuration(uint32_t ms) {
  const std::lock_guard guard(m_lock);
  // A duration of 0 is ignored, which keeps the last known one in force.
  if (ms == 0 || ms == m_frameMs) return;
  m_frameMs = ms;
  recomputeMaxFrames();
}

uint32_t CAudioJitterBuffer::getSeqDelay(uint32_t seq) {
  const std::lock_guard guard(m_lock);
  // A frame already played or passed over has no delay left to tell, and the largest value marks
  // that.
  if (seq <= m_lastPlayed) return UINT32_MAX;
  // The time taken by the frames still to be played before this one: with 100 played last and 20
  // ms frames, seq 104 has 101 to 103 ahead of it, so 60 ms.
  return (seq - m_lastPlayed - 1) * m_frameMs;
}

void CAudioJitterBuffer::setListener(protocol::session::IJitterBufferListener* listener) {
  const std::lock_guard guard(m_lock);
  m_listener = listener;
}

// ---- Keeping the delay in bounds

void CAudioJitterBuffer::adjust(int32_t engineDelayMs, JitterNotices& notices) {
  // A scheduled top-up is done once, while playing, and takes the place of the other controls in
  // that round.
  if (m_prefetchAdjustPending && m_frameMs != 0 && m_state == kPlaying && m_prefetch != 0) {
    m_prefetchAdjustPending = false;
    const uint32_t have = jitter_rules::totalDelayMs(bufferedDelayLocked(), engineDelayMs) / m_frameMs;
    if (have < m_prefetch) {
      // With a prefetch of 10, 20 ms frames and 120 ms of total delay, 6 frames are there and 4
      // empty ones are added. A delay already long enough is not shortened.
      m_pendingEmpty = m_prefetch - have;
      checkpoint(kPrefetchAdjusted);
      checkpoint(kPendingEmpty, m_pendingEmpty);
      LOG_RECORD("CAudioJitterBuffer::adjust")
          << "Adjusted delay by prefetch count, totalDelayCnt:" << have << ",dstDelayCnt:" << m_prefetch;
    }
    return;
  }
  if (m_settings.has(kJitterFillDiscard)) {
    const uint32_t level = jitter_rules::fillLevel(static_cast<uint32_t>(m_frames.size()), m_maxFrames, m_frameMs);
    // Level 2 acts after half as many arrivals as level 1. Clearing the log afterwards makes the
    // next discard wait for that many again.
    if ((level == 1 && m_arrivals.size() >= 100) || (level == 2 && m_arrivals.size() >= 50)) {
      // About 50 ms is dropped, and at least one frame: 2 frames of 20 ms, or 1 of 60 ms.
      discardFrame(m_frameMs != 0 ? std::max(1u, 50 / m_frameMs) : 1, notices);
      m_arrivals.clear();
    }
    // While the fill has a level, controlDelay is kept out even if nothing was discarded, so it
    // cannot add delay to a buffer that is filling up.
    if (level != 0) return;
  }
  controlDelay(engineDelayMs, notices);
}

void CAudioJitterBuffer::controlDelay(int32_t engineDelayMs, JitterNotices& notices) {
  // The log is left to grow until there are enough arrivals for the smallest slack to mean
  // something.
  if (m_arrivals.size() < kMinControlArrivals) return;
  const uint32_t frameMs = frameMsOrDefault();
  const uint32_t total = jitter_rules::totalDelayMs(bufferedDelayLocked(), engineDelayMs);
  const auto verdict = jitter_rules::judgeDelay(total, m_arrivals.minSlackMs(), m_settings.lowLost.limitMs, frameMs);
  if (verdict.addFrames != 0) {
    m_pendingEmpty = verdict.addFrames;
    checkpoint(kPendingEmpty, m_pendingEmpty);
    checkpoint(kDelayAdded);
  } else if (verdict.discardOne) {
    discardFrame(1, notices);
  }
  uint32_t sample = total;
  // After a change the delay is taken anew, with the empty frames still to come: 60 ms and two
  // added frames of 20 ms give 100. The sum is made in 64 bits and capped.
  if (verdict.acted()) {
    const uint64_t after =
        uint64_t{m_pendingEmpty} * frameMs + jitter_rules::totalDelayMs(bufferedDelayLocked(), engineDelayMs);
    sample = static_cast<uint32_t>(std::min<uint64_t>(after, UINT32_MAX));
  }
  // The next putLocked picks this up and passes it to the registry if kJitterBestDelay is set.
  m_bestDelaySample = sample;
  AudioEventMessage_JitterBufferLen message;
  message.sid = m_sid;
  message.uid = m_uid;
  message.frameLenMs = frameMs;
  message.bufferLenMs = sample;
  queue(std::move(message));
  m_arrivals.clear();
  m_playedSinceControl = 0;
}

void CAudioJitterBuffer::discardFrame(uint32_t count, JitterNotices& notices) {
  if (count == 0) return;
  LOG_RECORD("CAudioJitterBuffer::discardFrame")
      << "DiscardFrame> count of frames to be discarded: " << count << ", " << m_frames.size();
  uint32_t lastRemoved = m_lastPlayed + 1;
  uint32_t firstRemoved = lastRemoved;
  for (uint32_t i = 0; i < count && !m_frames.empty(); ++i) {
    lastRemoved = m_frames.oldest().seq;
    if (i == 0) firstRemoved = lastRemoved;
    m_frames.dropOldest();
  }
  if (notices.wanted() && !m_settings.has(kJitterQuietDiscard) && count < m_maxFrames) {
    // With nothing played yet there is no gap before the first frame to speak of.
    const uint32_t from = m_lastPlayed != 0 ? m_lastPlayed + 1 : firstRemoved;
    // The range runs from the frame after the last one played, so places that were already missing
    // before the first removed frame are reported too.
    m_log.counts.discardReported += notices.addRange(Kind::kDiscarded, from, lastRemoved);
  }
  processStats().countDrop(m_mode, Drop::kDiscard, count);
  checkpoint(kDiscarded, count);
  if (m_delayTrace.active()) queueCallFlow(m_delayTrace, CallFlowKind::kDiscard);
  // Moving on to the last removed frame keeps Get from seeing a gap: with 40 played and 41 and 42
  // discarded, 43 is simply next.
  m_lastPlayed = lastRemoved;
}

void CAudioJitterBuffer::clearDelay(uint32_t keep, JitterNotices& notices) {
  checkpoint(kClearCalled);
  const auto count = static_cast<uint32_t>(m_frames.size());
  // Nothing is removed from a buffer that holds no more than it should keep.
  if (count <= keep) return;
  const uint32_t removing = count - keep;
  LOG_RECORD("CAudioJitterBuffer::clearDelay")
      << "ClearDelay> count of frames to be discarded: " << removing << ", " << count;
  const uint32_t now = os::nowMs();
  // Spreading the removal is allowed the first time and then once per interval; a clear that comes
  // sooner takes the oldest frames in one run.
  const bool discrete = m_settings.has(kJitterDiscreteClear) &&
                        (!m_discreteDone || now - m_lastDiscreteMs >= m_settings.discreteIntervalMs);
  if (discrete) {
    m_discreteDone = true;
    m_lastDiscreteMs = now;
    std::vector<JitterFrame> removed;
    removed.reserve(removing);
    removeSpread(removing, removed);
    // m_lastPlayed stays, so each removed frame is a small gap that Get meets later and fills from
    // the secondary list or skips. That is why no notice is given here.
    for (JitterFrame& frame : removed) keepInSecondary(std::move(frame));
  } else {
    const uint32_t firstRemoved = m_frames.oldest().seq;
    uint32_t lastRemoved = firstRemoved;
    for (uint32_t i = 0; i < removing; ++i) {
      JitterFrame frame = m_frames.takeOldest();
      lastRemoved = frame.seq;
      keepInSecondary(std::move(frame));
    }
    if (notices.wanted() && !m_settings.has(kJitterQuietClear)) {
      const uint32_t from = m_lastPlayed != 0 ? m_lastPlayed + 1 : firstRemoved;
      m_log.counts.clearReported += notices.addRange(Kind::kDiscarded, from, lastRemoved, m_maxFrames);
    }
    // A whole run is gone, so playback starts at whatever frame is now the oldest, without
    // treating the run as a gap.
    m_lastPlayed = 0;
    m_arrivals.clear();
  }
  if (m_settings.has(kJitterGetTimes)) reportMissedGets(removing);
  processStats().countDrop(m_mode, Drop::kClear, removing);
  if (m_fillTrace.active()) queueCallFlow(m_fillTrace, CallFlowKind::kClearDelay);
}

// Removes exactly count frames, fewer than are held, as evenly as the gaps allow. Taking 2 from
// seqs 1 to 6 gives a first step of 2: 1 and 2 stay, 3 goes, 4 stays, 5 goes and 6 stays.
void CAudioJitterBuffer::removeSpread(uint32_t count, std::vector<JitterFrame>& removed) {
  std::deque<JitterFrame> source = m_frames.release();
  std::deque<JitterFrame> kept;
  const size_t total = source.size();
  uint32_t toRemove = count;
  // Reads toRemove by reference, so each removal spreads what is left over the frames still ahead.
  auto stepFor = [&](size_t index) { return std::max<size_t>(1, (total - index) / (toRemove + 1)); };
  size_t keepRun = stepFor(0);
  for (size_t i = 0; i < total; ++i) {
    JitterFrame& frame = source[i];
    const size_t left = total - i;
    // Once only as many frames are left as must go, they all go.
    const bool mustGo = toRemove != 0 && left <= toRemove;
    // The first frame stays unless all the rest must go, so a removed frame normally has a kept
    // one before it.
    if (!mustGo && (toRemove == 0 || keepRun > 0 || kept.empty())) {
      if (keepRun > 0) --keepRun;
      kept.push_back(std::move(frame));
      continue;
    }
    // A frame may go where its neighbours lie close enough for the engine to bridge it.
    const uint32_t previous = kept.empty() ? frame.seq : kept.back().seq;
    // Without this frame its neighbours may be at most 2 apart, so the removal leaves a gap of a
    // single frame. The last frame has only the one before it to be measured against.
    const bool close = i + 1 < total ? int64_t{source[i + 1].seq} - previous <= 2 : int64_t{frame.seq} - previous <= 1;
    if (mustGo || close) {
      removed.push_back(std::move(frame));
      --toRemove;
      keepRun = stepFor(i + 1);
    } else {
      kept.push_back(std::move(frame));
      // This frame lies beside a gap and has to stay, so the very next one is tried.
      keepRun = 0;
    }
  }
  // The list was emptied by release at the start, so the kept frames have to go back before it is
  // used again.
  m_frames.assign(std::move(kept));
}

void CAudioJitterBuffer::keepInSecondary(JitterFrame&& frame) {
  if (m_settings.has(kJitterSecondary) && m_secondary.size() < kMaxSecondaryFrames) {
    m_secondary.insertMoved(std::move(frame));
  } else {
    m_frames.recycle(std::move(frame.data));
  }
}

void CAudioJitterBuffer::noteGetTime(uint32_t nowMs) {
  // Only the calls within the last buffer length matter, since reportMissedGets compares their
  // number with the capacity.
  m_getTimes.push_back(nowMs);
  if (m_getTimes.size() > kMaxGetTimes) m_getTimes.pop_front();
  const uint32_t window = m_settings.maxBufferMs(m_mode);
  while (!m_getTimes.empty() && nowMs - m_getTimes.front() >= window) m_getTimes.pop_front();
}

void CAudioJitterBuffer::reportMissedGets(uint32_t removed) {
  const uint32_t now = os::nowMs();
  const uint32_t window = m_settings.maxBufferMs(m_mode);
  while (!m_getTimes.empty() && now - m_getTimes.front() >= window) m_getTimes.pop_front();
  // Gets that should have drained the buffer and never came: the engine stalled.
  const int64_t missed = int64_t{m_maxFrames} - static_cast<int64_t>(m_getTimes.size());
  if (missed <= 0) return;
  // No more misses are reported than frames were removed: with a capacity of 50, 30 calls in the
  // window and 12 frames removed, 20 are missing and 12 are reported.
  const auto reported = static_cast<uint32_t>(std::min<int64_t>(missed, removed));
  AudioEventMessage_MissGetOp message;
  message.uid = m_uid;
  message.count = reported;
  queue(std::move(message));
  // Entries stamped with the present time make up for the missed calls, so another clear within
  // the window does not report them again.
  for (uint32_t i = 0; i <= reported && m_getTimes.size() < kMaxGetTimes; ++i) m_getTimes.push_back(now);
}

// ---- Small helpers

bool CAudioJitterBuffer::prefetchDone() const {
  // A prefetch of 0 means none is chosen yet, so the buffer keeps waiting.
  if (m_prefetch == 0 || m_frames.empty()) return false;
  const size_t count = m_frames.size();
  if (m_mode == kJitterLowLost) return count >= m_prefetch;
  // Some loss is allowed for: two thirds of the count are enough if the seqs span all of it. For a
  // prefetch of 6, the frames 10, 11, 14 and 16 will do, while 10 to 15 without a gap span only 5.
  return count >= m_prefetch * 2 / 3 && m_frames.newest().seq - m_frames.oldest().seq >= m_prefetch;
}

uint32_t CAudioJitterBuffer::reachablePrefetch(uint32_t count) const {
  // The frames of the first packet time may be a burst, many packets made at one instant: a multiple of them can pass
  // what the buffer keeps when it fills, and the buffer would then wait for ever. It waits for no more than it keeps.
  const uint32_t kept = keptWhenFull();
  return kept != 0 ? std::min(count, kept) : count;
}

uint32_t CAudioJitterBuffer::keptWhenFull() const { return m_settings.clearProportion * m_maxFrames / 100; }

uint32_t CAudioJitterBuffer::bufferedDelayLocked() const {
  if (m_frames.empty()) return 0;
  // Measured in seqs from the last one played, so missing frames count as delay: 100 played and
  // 110 the newest give 200 ms at 20 ms a frame. A distance of the whole capacity or more, as
  // after m_lastPlayed went back to 0, gives 0.
  const int64_t ahead = int64_t{m_frames.newest().seq} - m_lastPlayed;
  if (ahead < 1 || ahead >= m_maxFrames) return 0;
  return static_cast<uint32_t>(ahead) * m_frameMs;
}

uint32_t CAudioJitterBuffer::frameMsOrDefault() const { return jitter_rules::frameMsOrDefault(m_frameMs, m_mode); }

void CAudioJitterBuffer::recomputeMaxFrames() {
  m_maxFrames = jitter_rules::maxFrames(m_mode, m_frameMs, m_settings.lowDelayMaxMs, m_settings.lowLostMaxMs);
}

void CAudioJitterBuffer::checkpoint(uint16_t key, uint32_t n) {
  m_fillTrace.add(key, n);
  m_delayTrace.add(key, n);
}

void CAudioJitterBuffer::queueCallFlow(FuncCallCounter& trace, CallFlowKind kind) {
  FuncCallCounter::Snapshot snapshot = trace.snapshot(os::nowMs());
  AudioEventMessage_FuncCallCouters message;
  message.kind = kind;
  message.durationMs = snapshot.elapsedMs;
  message.counts = std::move(snapshot.counts);
  queue(std::move(message));
}

template <class M>
void CAudioJitterBuffer::queue(M message) {
  // Without a sink the event is dropped, and nothing else in the buffer depends on it.
  if (m_stats != nullptr) m_stats->queueEmit(std::move(message));
}

// ---- The channel's settings, from the session and the media parameters

void CAudioJitterBuffer::clearJitters4Sid(uint32_t sid) { registry().clear(sid); }
// These calls name a channel instead of a buffer, so they go through the registry, where the
// constructor entered each buffer under its sid. No buffer lock is taken here.
void CAudioJitterBuffer::setSwitchFlags4Sid(uint32_t sid, uint32_t flags) { registry().setSwitchFlags(sid, flags); }
void CAudioJitterBuffer::setLowLostParams4Sid(uint32_t sid, uint32_t word) { registry().setLowLostParams(sid, word); }
void CAudioJitterBuffer::savePrefetchCount4Sid(uint32_t sid, uint32_t count) {
  registry().savePrefetchCount(sid, count);
}
void CAudioJitterBuffer::setPrefetchCount4Sid(uint32_t sid, uint32_t count) { registry().setPrefetchCount(sid, count); }
void CAudioJitterBuffer::setStreamType4Sid(uint32_t sid, uint32_t type) { registry().setStreamType(sid, type); }
void CAudioJitterBuffer::setBestDelay4Sid(uint32_t sid, uint32_t uid, uint32_t delayMs) {
  registry().setBestDelay(sid, uid, delayMs);
}
JitterDiscardCounts CAudioJitterBuffer::popDiscardStatic() { return processStats().pop(); }
