#pragma once

#include <memory>

#include "medialink/AudioLinkBase.h"
#include "medialink/ProtoHandler.h"
#include "statistics/report/UdpStatLink.h"

class UdpLinkStat;

/// The UDP link of a comp. It is connected as soon as `connect` returns, so it checks the proxy at once; a slave is
/// logged in by the answer, a master sends its real login then and is logged in by that answer. It counts what it
/// sends and receives for the statistics, and a proxy that falls silent makes the comp fall back to TCP.
class AudioLinkUdp final : public AudioLinkBase, public UdpStatLink {
 public:
  static constexpr uint32_t kConnectTimeoutMs = 2000;
  static constexpr uint32_t kProxiedConnectTimeoutMs = 8000;
  static constexpr uint32_t kDefaultKeepAliveMs = 4000;
  static constexpr uint32_t kDefaultNoDataMs = 18000;

  /// The manager's UDP settings are read now; 0 takes the defaults.
  AudioLinkUdp(bool isMaster, AudioLinkComp& comp);
  ~AudioLinkUdp() override;

  void send(uint32_t uri, const tav::Marshallable& record) override;
  void send(std::string_view bytes) override;
  void send(const IProtoPacket& packet) override;
  void setProxy(protocol::IProxy* proxy) override;

  bool connectNext() override;
  void login() override;
  void keepAlive() override;
  bool handlePacket(const IProtoPacket& packet) override;
  void onNoData() override;
  void onPostProtoConnected() override;

  // What the link's own report reads and sends; what it sends is counted like everything else.
  bool isLoggedInMaster() const override { return isLoggedIn() && isMaster(); }
  uint32_t getPeerIp() const override { return AudioLinkBase::getPeerIp(); }
  void sendRecord(uint32_t uri, const tav::Marshallable& record) override { send(uri, record); }

 private:
  void onLoginResult(const IProtoPacket& packet);
  void onCheckResult(const IProtoPacket& packet);
  void onPingResult(const IProtoPacket& packet);
  void onPingResult2(const IProtoPacket& packet);
  void onVoicePkgNum(const IProtoPacket& packet);

  ProtoHandler<AudioLinkUdp> m_handler;
  std::unique_ptr<UdpLinkStat> m_stat;
};
