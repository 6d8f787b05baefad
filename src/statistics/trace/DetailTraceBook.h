#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

#include "foundation/AudioEventMessage.h"
#include "foundation/AudioEventSignalTable.h"
#include "statistics/trace/NodeStock.h"

/// What the packet trace and the frame trace keep alike: the live records per speaker, the marks taken ten seconds
/// before each minute ends, the minute that settled, and the small rules by which a record notes arrivals and resend
/// requests. The derived book says what a speaker's records are and how a minute moves out of them.
///
/// Threads: everything runs on the task thread; nothing here locks.
template <class UserTrace, class Mark>
class DetailTraceBook : public AudioEventSubscriber {
 public:
  using Traces = std::map<uint32_t, UserTrace>;

  static constexpr size_t kMaxUsers = 10;
  static constexpr size_t kMaxTimes = 5;

  /// The records that settled in the last minute, by uid; valid until the next minute is computed.
  const Traces& getMinuteTrace() const { return m_minuteTrace; }

 protected:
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

  UserTrace& userOf(uint32_t uid) { return entryOf(m_curTrace, uid, kMaxUsers); }

  /// The entry of `key`, made when absent, on a node of `stock` when one is given. A full map first gives up its
  /// lowest key, however recent that entry is, whose node then carries the new one.
  template <class Map>
  static typename Map::mapped_type& entryOf(Map& map, uint32_t key, size_t cap, NodeStock<Map>* stock = nullptr) {
    // Most records are made in order, past the newest: those need no search.
    auto at = !map.empty() && map.rbegin()->first < key ? map.end() : map.lower_bound(key);
    if (at != map.end() && at->first == key) return at->second;
    if (map.size() >= cap) {
      if (at == map.begin()) ++at;
      auto node = map.extract(map.begin());
      node.key() = key;
      // Copied from an empty record, so that the lists in the node keep their storage.
      static const typename Map::mapped_type kEmpty{};
      node.mapped() = kEmpty;
      return map.insert(at, std::move(node))->second;
    }
    if (stock != nullptr) return stock->insert(map, at, key)->second;
    return map.try_emplace(at, key)->second;
  }

  /// Keeps a time, and no more than the last five.
  static void keepTime(std::vector<uint32_t>& times, uint32_t time) {
    if (times.size() >= kMaxTimes) times.erase(times.begin());
    times.push_back(time);
  }

  /// Keeps an arrival's time and answers the bit that stands for it: bit n for arrival n, every arrival after the
  /// fifth sharing bit 5.
  static uint8_t noteArrival(std::vector<uint32_t>& times, uint32_t time) {
    const size_t n = times.size();
    const auto bit = static_cast<uint8_t>(n < 8 ? 1u << n : 0u);
    keepTime(times, time);
    return bit;
  }

  /// Calls `mark` with each packet that a resend request asks for. The normal policy names the packet before the
  /// first one asked for, the multi policy that first one itself.
  template <class Request, class F>
  static void forEachAsked(const Request& range, F&& mark) {
    constexpr uint32_t kSeqStep = 2;
    uint32_t seq = range.source == ResendSource::kMulti ? range.seq : range.seq + kSeqStep;
    for (uint32_t k = 0; k < range.count; ++k, seq += kSeqStep) mark(seq);
  }

  /// Moves the entries from the lowest up to and including `last` to the end of `to`, showing each to `moved` first.
  template <class Map, class F>
  static void moveThrough(Map& from, Map& to, uint32_t last, F&& moved) {
    const auto end = from.upper_bound(last);
    for (auto at = from.begin(); at != end;) {
      auto node = from.extract(at++);
      moved(node.key(), node.mapped());
      to.insert(to.end(), std::move(node));
    }
  }

  Traces m_curTrace;
  Traces m_minuteTrace;
  std::map<uint32_t, Mark> m_marks;
};
