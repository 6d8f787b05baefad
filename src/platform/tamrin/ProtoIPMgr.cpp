#include "platform/tamrin/ProtoIPMgr.h"

#include <algorithm>

void ProtoIPMgr::remove(ProtoIPInfo* entry) {
  std::erase(m_usedList, entry);
  std::erase_if(m_entries, [entry](const auto& owned) { return owned.get() == entry; });
}

ProtoIPInfo* ProtoIPMgr::find(uint32_t ip, bool onlyUnused) {
  for (const auto& entry : m_entries)
    if (entry->getIP() == ip && !(onlyUnused && entry->getUsed())) return entry.get();
  return nullptr;
}

ProtoIPInfo* ProtoIPMgr::find(ProtoIPInfo* wanted) {
  const auto found = std::ranges::find_if(m_entries, [wanted](const auto& entry) { return entry.get() == wanted; });
  return found == m_entries.end() ? nullptr : found->get();
}

uint32_t ProtoIPMgr::getGroup(uint32_t ip, bool onlyUnused) {
  const ProtoIPInfo* entry = find(ip, onlyUnused);
  return entry == nullptr ? 0 : entry->getGroup();
}

void ProtoIPMgr::setUsed(ProtoIPInfo* entry, bool used) {
  if (find(entry) == nullptr) return;
  entry->setUsed(used);
  std::erase(m_usedList, entry);
  if (used) m_usedList.push_back(entry);
}

ProtoIPInfo* ProtoIPMgr::append(std::shared_ptr<ProtoIPInfo> entry) {
  if (entry == nullptr) return nullptr;
  return m_entries.emplace_back(std::move(entry)).get();
}

ProtoIPInfo* ProtoIPMgr::getUnused(bool onlyUsable, int maxScan) const {
  const size_t scan = maxScan > 0 ? std::min(m_entries.size(), static_cast<size_t>(maxScan)) : m_entries.size();
  for (size_t i = 0; i < scan; ++i) {
    ProtoIPInfo* entry = m_entries[i].get();
    if (!entry->getUsed() && !(onlyUsable && !entry->isUsable())) return entry;
  }
  return nullptr;
}
