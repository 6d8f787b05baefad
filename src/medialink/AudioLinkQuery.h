#pragma once

#include <cstdint>
#include <vector>

class AudioLinkComp;
class IProtoPacket;
class ProtoIPInfo;
class Voxtra;

/// Answers about the master and slave links, for the rest of the channel. It reads the role slots without a lock, as
/// the task thread sees them; figures read elsewhere are atomic.
class AudioLinkQuery {
 public:
  explicit AudioLinkQuery(Voxtra* owner);

  bool hasUdpConnected();
  /// Milliseconds; 0xFFFFFFFF when no UDP link in master mode qualifies.
  uint32_t getAvgRtt();
  uint32_t getLastRtt();
  bool isUdpSendAllowed(IProtoPacket* packet, AudioLinkComp* comp);
  uint32_t countUdpLoggedIn();
  uint32_t countUdpMaster();
  /// Voice goes over both proxies.
  bool isDoubleMedia();
  bool isSingleMedia();
  /// 0xFFFFFFFF when the slot is empty.
  uint32_t getCompIp(uint32_t slot);
  ProtoIPInfo* getCompIpInfo(uint32_t slot);

  struct UdpProxy {
    uint32_t ip = 0;
    bool tcpMaster = false;
  };
  /// The proxy of the role comp whose UDP link has that connection; zero when none.
  UdpProxy getProxyByUdpConnId(uint32_t connId);
  /// Appends the proxies logged in over TCP, master first.
  void getTcpConnectedIps(std::vector<uint32_t>& ips);

 private:
  Voxtra* m_owner;
};
