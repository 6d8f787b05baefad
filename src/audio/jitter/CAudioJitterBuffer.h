#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "audio/jitter/FuncCallCounter.h"
#include "audio/jitter/JitterArrivalLog.h"
#include "audio/jitter/JitterFrameList.h"
#include "audio/jitter/JitterPeriodicLog.h"
#include "audio/jitter/JitterSettings.h"
#include "audiosdk/IJitterBuffer.h"

class JitterNotices;
class JitterRegistry;
class StatEventSink;
struct JitterChannelSettings;
enum class CallFlowKind : uint8_t;

/// The counts that every jitter buffer of the process adds to, handed out and zeroed by whichever report asks first.
struct JitterDiscardCounts {
  /// Per mode (low delay, low loss): frames dropped by reset, clear-delay and discard.
  std::array<uint32_t, 3> lowDelay{}, lowLost{};
  /// Puts, inserted, gets, handed out.
  std::vector<uint32_t> counts;
  /// Delay samples, delay total.
  std::vector<uint64_t> delays;
};

/// One speaker's jitter buffer in the host's audio engine. The engine owns it and may keep it past the channel's end;
/// then it plays on, raises no events and does not come back into the channel's settings.
///
/// Locks: each buffer has one; the registry's lock comes before it, never after. The listener is called with neither.
class CAudioJitterBuffer final : public protocol::session::IJitterBuffer {
 public:
  CAudioJitterBuffer(uint32_t sid, std::shared_ptr<StatEventSink> stats);
  ~CAudioJitterBuffer() override;

  bool putFrame(uint32_t uid, uint32_t unused1, uint32_t seq, std::string_view data, uint32_t timestamp,
                uint32_t unused2, uint8_t flag) override;
  bool Get(std::string& data, uint32_t& seq, uint8_t& flag, uint32_t& timestamp, bool skipAllowed,
           int32_t engineDelayMs) override;
  void setMode(uint32_t mode) override;
  bool reservedQuery() override { return false; }
  void reset() override;
  void setPrefetchCount(uint32_t count) override;
  uint32_t getBufferedDelay() override;
  void setFrameDuration(uint32_t ms) override;
  uint32_t getSeqDelay(uint32_t seq) override;
  void setListener(protocol::session::IJitterBufferListener* listener) override;

  // The channel's settings, kept for the buffers made later and applied to those that exist.
  static void clearJitters4Sid(uint32_t sid);
  static void setSwitchFlags4Sid(uint32_t sid, uint32_t flags);
  static void setLowLostParams4Sid(uint32_t sid, uint32_t word);
  static void savePrefetchCount4Sid(uint32_t sid, uint32_t count);
  static void setPrefetchCount4Sid(uint32_t sid, uint32_t count);
  static void setStreamType4Sid(uint32_t sid, uint32_t type);
  static void setBestDelay4Sid(uint32_t sid, uint32_t uid, uint32_t delayMs);
  static JitterDiscardCounts popDiscardStatic();

 private:
  friend class JitterRegistry;

  enum State : uint32_t { kPlaying = 1, kPrefetching = 2 };

  /// What a put leaves to be done once the lock is released.
  struct AfterPut {
    uint32_t bestDelaySample = 0;
    bool choosePrefetch = false;
    uint32_t uid = 0, frameMs = 0, framesPerTimestamp = 0;
  };

  // The channel's settings, applied under the registry's lock.
  void applyChannel(const JitterChannelSettings& channel);
  void applySwitchFlags(uint32_t flags);
  void applyLowLost(uint32_t word);
  /// Slot 6 without saving the count for the channel; true when it changed anything.
  bool applyPrefetchCount(uint32_t count);
  void applyStreamType(uint32_t type);
  bool setPrefetchLocked(uint32_t count);
  void setLowLostLocked(uint32_t word);

  // Everything below runs under the buffer's lock.
  bool putLocked(uint32_t uid, uint32_t seq, std::string_view data, uint32_t timestamp, uint8_t flag,
                 JitterNotices& notices, AfterPut& after);
  bool getLocked(std::string& data, uint32_t& seq, uint8_t& flag, uint32_t& timestamp, bool skipAllowed,
                 int32_t engineDelayMs, JitterNotices& notices);
  /// The frame that plays next, or an empty one in its place; false when there is none to hand out.
  void handOut(bool fromSecondary, int32_t engineDelayMs, JitterNotices& notices, std::string& data, uint32_t& seq,
               uint8_t& flag, uint32_t& timestamp);
  void countHandedOut(uint32_t nowMs);
  void traceDelay(int32_t engineDelayMs);
  void checkFill(JitterNotices& notices);
  void choosePrefetchLocked(uint32_t timestamp, AfterPut& after);

  /// Every 500 ms of play: add delay, or give some up.
  void adjust(int32_t engineDelayMs, JitterNotices& notices);
  void controlDelay(int32_t engineDelayMs, JitterNotices& notices);
  void discardFrame(uint32_t count, JitterNotices& notices);
  void clearDelay(uint32_t keep, JitterNotices& notices);
  /// Removes `count` frames spread over the buffer, where their neighbours lie close enough to cover for them.
  void removeSpread(uint32_t count, std::vector<JitterFrame>& removed);
  void keepInSecondary(JitterFrame&& frame);
  void noteGetTime(uint32_t nowMs);
  void reportMissedGets(uint32_t removed);

  bool prefetchDone() const;
  /// `count`, or the frames that a full buffer keeps when they are fewer.
  uint32_t reachablePrefetch(uint32_t count) const;
  /// The frames that a full buffer clears down to.
  uint32_t keptWhenFull() const;
  uint32_t bufferedDelayLocked() const;
  uint32_t frameMsOrDefault() const;
  void recomputeMaxFrames();
  void checkpoint(uint16_t key, uint32_t n = 1);
  void queueCallFlow(FuncCallCounter& trace, CallFlowKind kind);
  template <class M>
  void queue(M message);

  const uint32_t m_sid;
  const std::shared_ptr<StatEventSink> m_stats;

  // Guards everything below.
  mutable std::mutex m_lock;
  JitterSettings m_settings;
  uint32_t m_prefetch = 0;
  uint32_t m_savedPrefetch = 0;
  bool m_prefetchAdjustPending = false;
  uint32_t m_mode = 1;
  uint32_t m_state = kPrefetching;
  JitterFrameList m_frames;
  JitterFrameList m_secondary;  // frames that a clear removed, kept for their turn
  uint32_t m_lastPlayed = 0;    // 0 until a frame is handed out
  uint32_t m_maxFrames = 0;
  uint32_t m_frameMs = 0;
  JitterArrivalLog m_arrivals;
  uint32_t m_playedSinceControl = 0;
  uint32_t m_pendingEmpty = 0;  // frames of delay still to add
  uint32_t m_firstTimestamp = 0;
  uint32_t m_framesPerTimestamp = 1;
  protocol::session::IJitterBufferListener* m_listener = nullptr;
  uint32_t m_uid = 0;
  bool m_seenFrame = false;
  bool m_userTrace = false;

  bool m_discreteDone = false;
  uint32_t m_lastDiscreteMs = 0;
  std::deque<uint32_t> m_getTimes;
  uint32_t m_bestDelaySample = 0;
  bool m_adjusting = false;
  uint32_t m_lastAdjustMs = 0;
  uint32_t m_getCalls = 0;
  JitterPeriodicLog m_log;
  FuncCallCounter m_fillTrace, m_delayTrace;
};
