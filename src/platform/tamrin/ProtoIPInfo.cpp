#include "platform/tamrin/ProtoIPInfo.h"

#include <utility>

#include "platform/tamrin/ProtoHelper.h"

ProtoIPInfo::ProtoIPInfo(bool usable, uint32_t ip, std::vector<uint16_t> tcpPorts)
    : m_usable(usable), m_ip(ip), m_tcpPorts(std::move(tcpPorts)) {}

std::string ProtoIPInfo::toString() const {
  std::string text = "ip:" + ProtoHelper::IPToString(m_ip) + " tcp:[";
  for (size_t i = 0; i < m_tcpPorts.size(); ++i) {
    if (i != 0) text += ',';
    text += std::to_string(m_tcpPorts[i]);
  }
  text += "] used:" + std::to_string(m_used) + " retry:" + std::to_string(m_retryTimes) +
          " group:" + std::to_string(m_group) + " area:" + std::to_string(m_areaType);
  return text;
}
