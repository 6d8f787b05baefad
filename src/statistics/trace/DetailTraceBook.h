#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "foundation/AudioEventMessage.h"
#include "foundation/AudioEventSignalTable.h"
#include "statistics/trace/NodeStock.h"

/// What the packet trace and the frame trace keep alike: the live records per speaker, the marks taken ten seconds
/// before each minute ends, the minute that settled, and which packets a resend request names. The derived book says
/// what a speaker's records are and how a minute moves out of them.
///
/// The live records are `LiveUser`s, rings of records by number (see SeqRing), which a speaker's events reach in a
/// few steps and which keep their storage from one minute to the next; the minute that settled is a map of
/// `MinuteUser`s, as the reports read it.
///
/// Threads: everything runs on the task thread; nothing here locks.
template <class LiveUser, class MinuteUser, class Mark>
class DetailTraceBook : public AudioEventSubscriber {
 public:
  using Traces = std::map<uint32_t, MinuteUser>;

  static constexpr size_t kMaxUsers = 10;

  /// The records that settled in the last minute, by uid; valid until the next minute is computed.
  const Traces& getMinuteTrace() const { return m_minuteTrace; }

 protected:
  /// The live records by uid, in ascending order.
  using LiveUsers = std::vector<std::pair<uint32_t, LiveUser>>;

  /// The marks fall on ticks 5, 11, 17, ..., each one tick before the minute that uses it.
  void onTick(uint32_t tick) {
    constexpr uint32_t kPerMinute = AudioEventMessage_TimeOut::kTicksPerMinute;
    if (tick >= kPerMinute - 1 && (tick - (kPerMinute - 1)) % kPerMinute == 0) {
      m_marks.clear();
      takeMarks();
    }
    if (tick % kPerMinute == 0) {
      forgetMinute();
      computeMinute();
    }
  }

  virtual void takeMarks() = 0;
  virtual void computeMinute() = 0;
  /// Empties the settled minute before the next one settles.
  virtual void forgetMinute() { m_minuteTrace.clear(); }

  /// The live records of `uid`, made when absent. A full list first gives up its lowest uid, however recent that
  /// speaker is.
  LiveUser& userOf(uint32_t uid) {
    auto at = lowerBound(uid);
    if (at != m_curTrace.end() && at->first == uid) return at->second;
    if (m_curTrace.size() >= kMaxUsers) {
      forgetUser(m_curTrace.begin());
      at = lowerBound(uid);
    }
    return m_curTrace.emplace(at, uid, std::exchange(m_spareUser, LiveUser{}))->second;
  }

  /// Removes a speaker from the live records; its storage serves the next speaker who comes.
  typename LiveUsers::iterator forgetUser(typename LiveUsers::iterator user) {
    m_spareUser = std::move(user->second);
    m_spareUser.clear();
    return m_curTrace.erase(user);
  }

  /// The record of `key` in `ring`, made when absent. A full ring first gives up its lowest key, however recent that
  /// record is.
  template <class Ring>
  static auto& entryOf(Ring& ring, uint32_t key, size_t cap) {
    size_t at = ring.lowerBound(key);
    if (at < ring.size() && ring.keyAt(at) == key) return ring.at(at);
    if (ring.size() >= cap) {
      ring.popFront();
      if (at > 0) --at;
    }
    return ring.insert(at, key);
  }

  /// Copies the records at [first, last) of `ring` to the end of `to`, whose keys are all below them, on nodes of
  /// `stock`: `copy(live, settled)` fills each.
  template <class Ring, class Map, class Copy>
  static void copyRecords(const Ring& ring, size_t first, size_t last, Map& to, NodeStock<Map>& stock, Copy&& copy) {
    for (size_t i = first; i < last; ++i) copy(ring.at(i), stock.insert(to, to.end(), ring.keyAt(i))->second);
  }

  /// Calls `mark` with each packet that a resend request asks for. The normal policy names the packet before the
  /// first one asked for, the multi policy that first one itself.
  template <class Request, class F>
  static void forEachAsked(const Request& range, F&& mark) {
    constexpr uint32_t kSeqStep = 2;
    uint32_t seq = range.source == ResendSource::kMulti ? range.seq : range.seq + kSeqStep;
    for (uint32_t k = 0; k < range.count; ++k, seq += kSeqStep) mark(seq);
  }

  LiveUsers m_curTrace;
  Traces m_minuteTrace;
  std::map<uint32_t, Mark> m_marks;

 private:
  typename LiveUsers::iterator lowerBound(uint32_t uid) {
    return std::lower_bound(m_curTrace.begin(), m_curTrace.end(), uid,
                            [](const auto& user, uint32_t key) { return user.first < key; });
  }

  // The storage of the speaker who left last.
  LiveUser m_spareUser;
};
