#pragma once

#include <cstdint>
#include <string>
#include <vector>

/// One server that the library may connect to: its address, TCP ports and what the list knows of it.
class ProtoIPInfo {
 public:
  /// `usable` false keeps an entry listed but never handed out by `ProtoIPMgr::getUnused` asked for usable ones.
  /// The IP is in network byte order, the ports in host order.
  ProtoIPInfo(bool usable, uint32_t ip, std::vector<uint16_t> tcpPorts);
  virtual ~ProtoIPInfo() = default;
  /// True for the module's extended entries.
  virtual bool hasExtInfo() const { return false; }
  virtual std::string toString() const;

  bool isUsable() const { return m_usable; }
  uint32_t getIP() const { return m_ip; }
  const std::vector<uint16_t>& getPorts() const { return m_tcpPorts; }

  bool getUsed() const { return m_used; }
  void setUsed(bool used) { m_used = used; }

  uint32_t getRetryTimes() const { return m_retryTimes; }
  void incRetryTimes() { ++m_retryTimes; }
  void clearRetryTimes() { m_retryTimes = 0; }

  uint32_t getGroup() const { return m_group; }
  void setGroup(uint32_t group) { m_group = group; }
  uint32_t getAreaType() const { return m_areaType; }
  void setAreaType(uint32_t areaType) { m_areaType = areaType; }

 protected:
  ProtoIPInfo(const ProtoIPInfo&) = default;
  ProtoIPInfo& operator=(const ProtoIPInfo&) = default;

 private:
  bool m_usable;
  uint32_t m_ip;
  std::vector<uint16_t> m_tcpPorts;
  bool m_used = false;
  uint32_t m_retryTimes = 0;
  uint32_t m_group = 0;
  uint32_t m_areaType = 0;
};
