#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "medialink/ProtoIPInfoEx.h"
#include "platform/tamrin/ProtoIPMgr.h"

/// The channel's media proxies, in the order that the running policy wants them, and those in use.
///
/// Every entry is a `ProtoIPInfoEx`; an operation that meets another kind throws std::logic_error. The list shares in
/// its entries, so taking one out (`remove`, the purges) never leaves a holder dangling: the entry leaves the list,
/// stops being `isListed`, and lives while anyone holds a `ProxyEntryRef` or a lease on it. An entry in use (marked,
/// or leased by a link) survives the purges. The used list never names an entry that has left.
///
/// Threads: no lock. The list belongs to the task thread: the manager, the policies and the operations use it there,
/// and the pingers' replies reach it there.
class ProtoIPMgrEx final : public ProtoIPMgr {
 public:
  class Walk;

  ProtoIPMgrEx(uint32_t ispType, uint32_t areaType) : ProtoIPMgr(ispType, areaType) {}
  /// Entries that others still hold live on, unlisted.
  ~ProtoIPMgrEx() override;

  /// The share in an entry, to hold it beyond the list's say; null for null or for an entry that no share owns.
  static ProxyEntryRef share(ProtoIPInfo* entry);

  /// Takes out every entry of the same proxy (the given one among them); nothing for null, IP 0 or an empty list.
  void remove(ProtoIPInfo* entry) override;
  /// The list is not searched by IP alone: both throw std::logic_error.
  ProtoIPInfo* find(uint32_t ip, bool onlyUnused) override;
  uint32_t getGroup(uint32_t ip, bool onlyUnused) override;
  /// The list's entry of the same proxy, not necessarily that very one; null for null.
  ProtoIPInfo* find(ProtoIPInfo* entry) override;
  /// Marks the list's entry of the same proxy and keeps the used list with it. While a link leases that entry, it
  /// stays in use: a link must be gone before its entry is given back.
  void setUsed(ProtoIPInfo* entry, bool used) override;

  /// The entry of that proxy, or a new one at the end.
  ProtoIPInfoEx* addOrFind(uint32_t ip, const std::vector<uint16_t>& tcpPorts, const std::vector<uint16_t>& udpPorts);
  /// The first entry of that proxy in list order, or null.
  ProtoIPInfoEx* findByIpPorts(uint32_t ip, const std::vector<uint16_t>& tcpPorts,
                               const std::vector<uint16_t>& udpPorts) const;

  // Extra values. Each marks the order stale unless said otherwise; null entries are ignored.
  void setExt(ProtoIPInfo* entry, ProxyExtKey key, uint32_t value, bool keepOrder = false);
  /// 0 for null.
  static uint32_t getExt(ProtoIPInfo* entry, ProxyExtKey key);
  /// One more retry on the entry (a link to it closed), copied into its retry-count value.
  void incRetry(ProtoIPInfo* entry);
  /// The order turns stale only when there is an entry.
  void eraseExtAll(ProxyExtKey key);
  void clearFlags();

  /// Take out every entry not in use, or every one neither in use nor flagged; the rest keep their order.
  void purgeUnused();
  void purgeUnflagged();

  // Handing out. Each sorts first when the order is stale.

  /// The first entry not in use among the first `maxScan`; null when none.
  ProtoIPInfoEx* getUnusedEntry(int maxScan);
  /// Null past the end.
  ProtoIPInfoEx* getAt(uint32_t index);

  /// The order by the policy type given, which takes effect at the next sort:
  ///   0 master/slave: retry count; 1 big channel: round trip, then in-use entries by rank before the others;
  ///   2 forced: forced order; 3 adjust: round trip; any other: as they came.
  void setSortMode(uint32_t policyType) { m_sortMode = policyType; }
  /// Orders the entries, keeping equal ones as they were.
  void sortEntries();
  bool isDirty() const { return m_dirty; }

 private:
  // Entries come in through addOrFind alone, which keeps them extended and listed.
  using ProtoIPMgr::append;

  static ProtoIPInfoEx& ex(ProtoIPInfo* entry);
  /// Throws before a change when any entry is not extended.
  void requireExtended() const;
  ProtoIPInfoEx& entryAt(size_t index) const { return ex(m_entries[index].get()); }
  void sortIfDirty() {
    if (m_dirty) sortEntries();
  }
  /// Takes out, keeping the order of the rest, every entry for which `drop` is true.
  template <class Predicate>
  void dropIf(Predicate drop);

  bool m_dirty = false;
  uint32_t m_sortMode = kNoOrder;

  static constexpr uint32_t kNoOrder = 6;
};

/// A pass over the list in its order that meets each entry once, even when entries leave the list or the order
/// changes between two steps; the walks of the force and big-channel policies are such passes.
class ProtoIPMgrEx::Walk {
 public:
  /// From the first entry again.
  void restart() { m_passed.clear(); }
  /// The first entry in the list's order not passed yet, or null.
  ProtoIPInfoEx* peek(ProtoIPMgrEx& list) const;
  void pass(const ProtoIPInfoEx& entry) { m_passed.push_back(entry.serial()); }
  /// `peek`, passing what it found.
  ProtoIPInfoEx* next(ProtoIPMgrEx& list);

 private:
  std::vector<uint64_t> m_passed;  // serials, which no later entry reuses
};
