#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "platform/tamrin/ProtoIPInfo.h"

/// The extra values that the link policies keep on a proxy entry.
enum class ProxyExtKey : uint32_t {
  kRetryCount = 0,   ///< A copy of the retry count, by which the master/slave policy orders the list.
  kRtt = 1,          ///< A measured round trip in ms.
  kRank = 2,         ///< The big-channel list's rank, which orders proxies of equal round trip.
  kForcedOrder = 3,  ///< The position in the server's forced list.
};

/// One media proxy of the channel's list: the link library's entry with its UDP ports, the policies' extra values
/// and the big-channel mark.
///
/// Entries live in shared ownership (`ProxyEntryRef`), made by `ProtoIPMgrEx`: an entry that leaves the list stays
/// whole for whoever still holds it, and `isListed` tells such a holder that it has gone. A link to the proxy holds
/// a `Lease`, which also keeps the entry in use.
///
/// Threads: like its list, the entry belongs to the task thread.
class ProtoIPInfoEx final : public ProtoIPInfo, public std::enable_shared_from_this<ProtoIPInfoEx> {
 public:
  /// What a round trip or a forced order reads until it is set, so that such entries sort last.
  static constexpr uint32_t kUnset = UINT32_MAX;

  class Lease;

  /// The IP in network byte order, the ports in host order.
  ProtoIPInfoEx(uint32_t ip, std::vector<uint16_t> tcpPorts, std::vector<uint16_t> udpPorts);
  ProtoIPInfoEx(const ProtoIPInfoEx&) = delete;
  ProtoIPInfoEx& operator=(const ProtoIPInfoEx&) = delete;
  ~ProtoIPInfoEx() override = default;

  bool hasExtInfo() const override { return true; }

  const std::vector<uint16_t>& getUdpPorts() const { return m_udpPorts; }

  void setFlag(bool flag) { m_flag = flag; }
  bool getFlag() const { return m_flag; }

  void setExt(ProxyExtKey key, uint32_t value) { m_ext[key] = value; }
  void eraseExt(ProxyExtKey key) { m_ext.erase(key); }
  /// The value set, else the key's default: `kUnset` for the round trip and the forced order, 0 otherwise.
  uint32_t getExt(ProxyExtKey key) const;

  /// The same IP and, for both transports, port lists of equal length whose every port of ours is among theirs.
  bool isSameProxy(uint32_t ip, const std::vector<uint16_t>& tcpPorts, const std::vector<uint16_t>& udpPorts) const;
  bool isSameProxy(const ProtoIPInfoEx& other) const {
    return isSameProxy(other.getIP(), other.getPorts(), other.getUdpPorts());
  }

  /// Whether the entry is still in the list that made it.
  bool isListed() const { return m_listed; }
  /// Whether a link to the proxy holds the entry.
  bool isLeased() const { return m_leases != 0; }
  /// In use by the list's measure: marked so, or held by a link.
  bool isInUse() const { return getUsed() || isLeased(); }

  /// Unique in the process, never reused: tells entries apart after one of them has gone.
  uint64_t serial() const { return m_serial; }

 private:
  friend class ProtoIPMgrEx;

  static bool portsMatch(const std::vector<uint16_t>& ours, const std::vector<uint16_t>& theirs);

  std::vector<uint16_t> m_udpPorts;
  std::map<ProxyExtKey, uint32_t> m_ext;
  bool m_flag = false;
  bool m_listed = false;
  uint32_t m_leases = 0;
  uint64_t m_serial;
};

/// A share in a proxy entry. The entry lives as long as any share, in the list or out of it.
using ProxyEntryRef = std::shared_ptr<ProtoIPInfoEx>;

/// What a link to a proxy holds: a share that marks the entry used and keeps it so. While any lease on an entry
/// lives, the list neither purges it nor lets it be marked unused, so it is never handed out twice.
class ProtoIPInfoEx::Lease {
 public:
  Lease() = default;
  /// Null leases nothing.
  explicit Lease(ProxyEntryRef entry);
  Lease(Lease&& other) noexcept = default;
  Lease& operator=(Lease&& other) noexcept;
  ~Lease() { release(); }

  ProtoIPInfoEx* get() const { return m_entry.get(); }
  ProtoIPInfoEx* operator->() const { return m_entry.get(); }
  explicit operator bool() const { return m_entry != nullptr; }

 private:
  void release();

  ProxyEntryRef m_entry;
};
