/*
 * Keeps the channel's proxy entries, identified by IP and both port lists, and hands them out in
 * the order of the current policy. Changes to the extra values only set m_dirty; getUnusedEntry
 * and getAt sort before they read, so several changes cost one sort. Entries leave through dropIf,
 * which also clears their listed mark and takes them off the used list. Entries of any type other
 * than ProtoIPInfoEx are refused with a logic_error by most operations here.
 */
#include "medialink/ProtoIPMgrEx.h"

#include <algorithm>
#include <stdexcept>

#include "foundation/ProtoLog.h"

namespace {

constexpr const char* kNotExtended = "*it must pointer to a ProtoIPInfoEx object";

// The policy types, by which the list orders itself.
constexpr uint32_t kByRetries = 0;
constexpr uint32_t kBigChannel = 1;
constexpr uint32_t kForced = 2;
constexpr uint32_t kByRtt = 3;

bool byExt(ProxyExtKey key, const ProtoIPInfoEx& a, const ProtoIPInfoEx& b) { return a.getExt(key) < b.getExt(key); }

// Equal round trips: the proxies in use come first, and among them the better rank.
bool bigChannelOrder(const ProtoIPInfoEx& a, const ProtoIPInfoEx& b) {
  const uint32_t rttA = a.getExt(ProxyExtKey::kRtt), rttB = b.getExt(ProxyExtKey::kRtt);
  if (rttA != rttB) return rttA < rttB;
  // With equal round trips of 40 ms, a used entry of rank 1 precedes a used one of rank 2, and
  // both precede the unused ones. Two unused entries compare equal, so the stable sort leaves them
  // in their present order.
  if (a.isInUse() && b.isInUse()) return byExt(ProxyExtKey::kRank, a, b);
  return a.isInUse() && !b.isInUse();
}

}  // namespace

ProtoIPMgrEx::~ProtoIPMgrEx() {
  // Holders may keep entries alive longer than the list, and isListed must then tell them that it
  // has gone. The cast is tested here instead of calling ex, because a destructor must not throw.
  for (const auto& entry : m_entries)
    if (auto* extended = dynamic_cast<ProtoIPInfoEx*>(entry.get())) extended->m_listed = false;
}

ProtoIPInfoEx& ProtoIPMgrEx::ex(ProtoIPInfo* entry) {
  auto* extended = dynamic_cast<ProtoIPInfoEx*>(entry);
  if (extended == nullptr) throw std::logic_error(kNotExtended);
  return *extended;
}

void ProtoIPMgrEx::requireExtended() const {
  for (const auto& entry : m_entries) ex(entry.get());
}

// Gives null for another type, and for an entry that no shared_ptr owns.
ProxyEntryRef ProtoIPMgrEx::share(ProtoIPInfo* entry) {
  auto* extended = dynamic_cast<ProtoIPInfoEx*>(entry);
  return extended == nullptr ? nullptr : extended->weak_from_this().lock();
}

template <class Predicate>
void ProtoIPMgrEx::dropIf(Predicate drop) {
  // Checked before anything moves: a throw halfway through would leave null pointers in m_entries.
  // It also makes the static_cast below valid.
  requireExtended();
  // Shares are let go only after the list is whole again, and the used list forgets each entry that leaves.
  std::vector<std::shared_ptr<ProtoIPInfo>> kept, leaving;
  for (auto& entry : m_entries) {
    auto& extended = static_cast<ProtoIPInfoEx&>(*entry);
    if (!drop(extended)) {
      kept.push_back(std::move(entry));
      continue;
    }
    extended.m_listed = false;
    // The used list holds plain pointers, so the entry is taken off it before the move below
    // empties `entry`.
    std::erase(m_usedList, entry.get());
    leaving.push_back(std::move(entry));
  }
  m_entries = std::move(kept);
}

// Leases do not hold an entry back here: a link keeps its share, and isListed turns false.
void ProtoIPMgrEx::remove(ProtoIPInfo* entry) {
  if (entry == nullptr || entry->getIP() == 0 || m_entries.empty()) return;
  // The entry itself may be among those that go, so the walk compares with a share of it.
  const ProxyEntryRef keep = share(&ex(entry));
  const ProtoIPInfoEx& gone = ex(entry);
  PLOG("ProtoIPMgr remove ", gone.toString());
  dropIf([&gone](const ProtoIPInfoEx& listed) { return listed.isSameProxy(gone); });
}

// A lookup by IP alone throws; one IP can be listed several times with different ports, so callers
// use findByIpPorts or pass an entry.
ProtoIPInfo* ProtoIPMgrEx::find(uint32_t /*ip*/, bool /*onlyUnused*/) { throw std::logic_error(""); }

uint32_t ProtoIPMgrEx::getGroup(uint32_t /*ip*/, bool /*onlyUnused*/) { throw std::logic_error(""); }

ProtoIPInfo* ProtoIPMgrEx::find(ProtoIPInfo* entry) {
  if (entry == nullptr) return nullptr;
  const ProtoIPInfoEx& wanted = ex(entry);
  return findByIpPorts(wanted.getIP(), wanted.getPorts(), wanted.getUdpPorts());
}

void ProtoIPMgrEx::setUsed(ProtoIPInfo* entry, bool used) {
  if (entry == nullptr) return;
  const ProtoIPInfoEx& given = ex(entry);
  PLOG("ProtoIPMgr setUsed", used, ", ipInfo:", given.toString());
  // The mark goes to the listed entry with the same IP and ports, which need not be the object
  // passed in. If none is listed, nothing changes.
  ProtoIPInfoEx* listed = findByIpPorts(given.getIP(), given.getPorts(), given.getUdpPorts());
  if (listed == nullptr) return;
  // A link still holds it: handing it out now would open a second link to the proxy.
  if (!used && listed->isLeased()) return;
  listed->ProtoIPInfo::setUsed(used);
  // Erasing first keeps each entry in the used list once, with the latest marked at the end.
  std::erase(m_usedList, listed);
  if (used) m_usedList.push_back(listed);
}

ProtoIPInfoEx* ProtoIPMgrEx::addOrFind(uint32_t ip, const std::vector<uint16_t>& tcpPorts,
                                       const std::vector<uint16_t>& udpPorts) {
  if (ProtoIPInfoEx* found = findByIpPorts(ip, tcpPorts, udpPorts)) return found;
  auto entry = std::make_shared<ProtoIPInfoEx>(ip, tcpPorts, udpPorts);
  entry->m_listed = true;
  append(entry);
  return entry.get();
}

ProtoIPInfoEx* ProtoIPMgrEx::findByIpPorts(uint32_t ip, const std::vector<uint16_t>& tcpPorts,
                                           const std::vector<uint16_t>& udpPorts) const {
  for (size_t i = 0; i < m_entries.size(); ++i)
    if (ProtoIPInfoEx& entry = entryAt(i); entry.isSameProxy(ip, tcpPorts, udpPorts)) return &entry;
  return nullptr;
}

void ProtoIPMgrEx::setExt(ProtoIPInfo* entry, ProxyExtKey key, uint32_t value, bool keepOrder) {
  if (entry == nullptr) return;
  ex(entry).setExt(key, value);
  // With keepOrder the new value takes effect on the order only when something else causes a sort.
  if (!keepOrder) m_dirty = true;
}

uint32_t ProtoIPMgrEx::getExt(ProtoIPInfo* entry, ProxyExtKey key) {
  return entry == nullptr ? 0 : ex(entry).getExt(key);
}

void ProtoIPMgrEx::incRetry(ProtoIPInfo* entry) {
  if (entry == nullptr) return;
  ProtoIPInfoEx& extended = ex(entry);
  extended.incRetryTimes();
  // The sort by retries reads this copy, not the entry's own counter, so the two are updated
  // together.
  extended.setExt(ProxyExtKey::kRetryCount, extended.getRetryTimes());
  m_dirty = true;
}

// Afterwards every entry reads the key's default, so a sort by that key alone finds them all equal
// and keeps their order.
void ProtoIPMgrEx::eraseExtAll(ProxyExtKey key) {
  for (size_t i = 0; i < m_entries.size(); ++i) entryAt(i).eraseExt(key);
  if (!m_entries.empty()) m_dirty = true;
}

void ProtoIPMgrEx::clearFlags() {
  for (size_t i = 0; i < m_entries.size(); ++i) entryAt(i).setFlag(false);
}

void ProtoIPMgrEx::purgeUnused() {
  dropIf([](const ProtoIPInfoEx& entry) { return !entry.isInUse(); });
}

// Being in use or flagged is enough to stay, so the flags must be up to date before this call.
void ProtoIPMgrEx::purgeUnflagged() {
  dropIf([](const ProtoIPInfoEx& entry) { return !entry.isInUse() && !entry.getFlag(); });
}

ProtoIPInfoEx* ProtoIPMgrEx::getUnusedEntry(int maxScan) {
  sortIfDirty();
  // A leased entry is always marked used, so the library's choice never falls on one.
  ProtoIPInfo* entry = getUnused(true, maxScan);
  return entry == nullptr ? nullptr : &ex(entry);
}

// The sort can move entries between two calls, so an index does not stay with one entry; Walk
// copes with that.
ProtoIPInfoEx* ProtoIPMgrEx::getAt(uint32_t index) {
  sortIfDirty();
  return index < m_entries.size() ? &entryAt(index) : nullptr;
}

void ProtoIPMgrEx::sortEntries() {
  requireExtended();
  const auto order = [this](auto less) {
    std::ranges::stable_sort(m_entries, [&less](const auto& a, const auto& b) {
      return less(static_cast<const ProtoIPInfoEx&>(*a), static_cast<const ProtoIPInfoEx&>(*b));
    });
  };
  const auto by = [](ProxyExtKey key) {
    return [key](const ProtoIPInfoEx& a, const ProtoIPInfoEx& b) { return byExt(key, a, b); };
  };
  switch (m_sortMode) {
    case kByRetries:
      order(by(ProxyExtKey::kRetryCount));
      break;
    case kBigChannel:
      order(bigChannelOrder);
      break;
    case kForced:
      order(by(ProxyExtKey::kForcedOrder));
      break;
    case kByRtt:
      order(by(ProxyExtKey::kRtt));
      break;
    // An unknown mode keeps the present order, and the list still counts as sorted.
    default:
      break;
  }
  m_dirty = false;
}

// Starts from the front each time, because the list may have been sorted anew since the last step.
// If serials 5 and 7 are passed and the order becomes 9, 5, 7, it returns 9, where going on at
// index 2 would give 7 again. Serials are compared rather than addresses, since a new entry may
// get the address of one that has gone.
ProtoIPInfoEx* ProtoIPMgrEx::Walk::peek(ProtoIPMgrEx& list) const {
  for (uint32_t i = 0; ProtoIPInfoEx* entry = list.getAt(i); ++i)
    if (std::ranges::find(m_passed, entry->serial()) == m_passed.end()) return entry;
  return nullptr;
}

// Unlike peek, this marks the entry as passed; null means that every listed entry has been passed.
ProtoIPInfoEx* ProtoIPMgrEx::Walk::next(ProtoIPMgrEx& list) {
  ProtoIPInfoEx* entry = peek(list);
  if (entry != nullptr) pass(*entry);
  return entry;
}
