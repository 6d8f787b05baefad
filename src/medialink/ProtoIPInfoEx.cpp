/*
 * Decides when two proxy entries are the same, what an unset extra value reads as, and how long a
 * link keeps an entry in use. A lease raises the entry's count and marks it used, and the list
 * consults both before it drops an entry or hands one out.
 */
#include "medialink/ProtoIPInfoEx.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace {

std::atomic<uint64_t> g_nextSerial{1};

}  // namespace

ProtoIPInfoEx::ProtoIPInfoEx(uint32_t ip, std::vector<uint16_t> tcpPorts, std::vector<uint16_t> udpPorts)
    : ProtoIPInfo(true, ip, std::move(tcpPorts)),
      m_udpPorts(std::move(udpPorts)),
      m_serial(g_nextSerial.fetch_add(1, std::memory_order_relaxed)) {}

uint32_t ProtoIPInfoEx::getExt(ProxyExtKey key) const {
  if (const auto found = m_ext.find(key); found != m_ext.end()) return found->second;
  return key == ProxyExtKey::kRtt || key == ProxyExtKey::kForcedOrder ? kUnset : 0;
}

// {80, 443} matches {443, 80}, while {80} fails against {80, 443} on length alone.
bool ProtoIPInfoEx::portsMatch(const std::vector<uint16_t>& ours, const std::vector<uint16_t>& theirs) {
  // As the servers send them: order does not matter, and a repeated port is not counted.
  return ours.size() == theirs.size() && std::ranges::all_of(ours, [&theirs](uint16_t port) {
           return std::ranges::find(theirs, port) != theirs.end();
         });
}

bool ProtoIPInfoEx::isSameProxy(uint32_t ip, const std::vector<uint16_t>& tcpPorts,
                                const std::vector<uint16_t>& udpPorts) const {
  return getIP() == ip && portsMatch(getPorts(), tcpPorts) && portsMatch(m_udpPorts, udpPorts);
}

ProtoIPInfoEx::Lease::Lease(ProxyEntryRef entry) : m_entry(std::move(entry)) {
  if (m_entry == nullptr) return;
  ++m_entry->m_leases;
  m_entry->setUsed(true);
}

ProtoIPInfoEx::Lease& ProtoIPInfoEx::Lease::operator=(Lease&& other) noexcept {
  if (this != &other) {
    // Moving the pointer alone would drop the old share without lowering its entry's m_leases, and
    // that entry would stay in use for good.
    release();
    m_entry = std::move(other.m_entry);
  }
  return *this;
}

// Only the count goes down; the used mark stays until it is cleared separately.
void ProtoIPInfoEx::Lease::release() {
  if (m_entry == nullptr) return;
  --m_entry->m_leases;
  m_entry.reset();
}
