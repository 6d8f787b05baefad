#pragma once

#include <cstdint>
#include <vector>

class AudioLinkComp;
class AudioLinkManager;
class IProtoPacket;
class ProtoIPInfo;
class Voxtra;

/// Answers about the master and slave links, for the rest of the channel. Any thread: it holds the table still while it
/// reads the slots, so it must not be called while the caller holds the manager's reader lock.
class AudioLinkQuery {
 public:
  explicit AudioLinkQuery(Voxtra* owner);
  explicit AudioLinkQuery(AudioLinkManager& manager) : m_manager(&manager) {}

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
  AudioLinkManager* m_manager;
};
