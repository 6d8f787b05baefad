#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/tamrin/ProtoIPInfo.h"

/// A list of servers in the order that its owner keeps, and the sub-list of those in use. It shares in its entries:
/// one that leaves the list lives on while anyone else holds a share in it. No lock: its owner keeps the threads that
/// use it apart.
class ProtoIPMgr {
 public:
  ProtoIPMgr(uint32_t ispType, uint32_t areaType) : m_ispType(ispType), m_areaType(areaType) {}
  ProtoIPMgr(const ProtoIPMgr&) = delete;
  ProtoIPMgr& operator=(const ProtoIPMgr&) = delete;
  virtual ~ProtoIPMgr() = default;

  /// Drops that very entry, and forgets it in the used list too.
  virtual void remove(ProtoIPInfo* entry);
  /// The first entry with the IP, only among those not in use when asked; null when none.
  virtual ProtoIPInfo* find(uint32_t ip, bool onlyUnused);
  /// The entry itself when it belongs to the list, else null.
  virtual ProtoIPInfo* find(ProtoIPInfo* wanted);
  /// The group of the first entry with the IP (among those not in use when asked), 0 when none.
  virtual uint32_t getGroup(uint32_t ip, bool onlyUnused);
  /// Marks the entry and keeps the used list with it: an entry is in it once at most.
  virtual void setUsed(ProtoIPInfo* entry, bool used);

  /// Adds the entry at the end and returns it; the list keeps a share in it.
  ProtoIPInfo* append(std::shared_ptr<ProtoIPInfo> entry);
  uint32_t getCount() const { return static_cast<uint32_t>(m_entries.size()); }
  /// In list order, the first entry that is not in use (and usable, when asked) among the first `maxScan` entries,
  /// all of them when `maxScan` is not positive; null when there is none.
  ProtoIPInfo* getUnused(bool onlyUsable, int maxScan) const;
  const std::vector<ProtoIPInfo*>& getUsedList() const { return m_usedList; }

  uint32_t getIspType() const { return m_ispType; }
  uint32_t getAreaType() const { return m_areaType; }

 protected:
  std::vector<std::shared_ptr<ProtoIPInfo>> m_entries;
  std::vector<ProtoIPInfo*> m_usedList;  ///< Entries of m_entries, not owned.
  uint32_t m_ispType;
  uint32_t m_areaType;
};
