#pragma once

#include "medialink/AudioLinkBase.h"
#include "medialink/ProtoHandler.h"

/// The TCP link of a comp: it logs in at once when it connects (login as master, check as slave), keeps alive every
/// 20 s, answers the proxy's detect pings and carries the leave notices of both links.
class AudioLinkTcp final : public AudioLinkBase {
 public:
  static constexpr uint32_t kLibraryOption = 0x8702;
  static constexpr uint32_t kConnectTimeoutMs = 5000;
  static constexpr uint32_t kKeepAliveMs = 20000;
  static constexpr uint32_t kNoDataMs = 60000;

  AudioLinkTcp(bool isMaster, AudioLinkComp& comp);

  void login() override;
  void keepAlive() override;
  bool handlePacket(const IProtoPacket& packet) override { return m_handler.handle(packet); }
  void onNoData() override;
  void onPostProtoConnected() override;
  void onConnected() override;

  /// Tells the proxy that the TCP (true) or the UDP link leaves, over this link in both cases.
  void leave(bool tcp);

 private:
  void onLoginResult(const IProtoPacket& packet);
  void onCheckResult(const IProtoPacket& packet);
  void onPingResult(const IProtoPacket& packet);
  void onPingResult2(const IProtoPacket& packet);
  void onDetectPing(const IProtoPacket& packet);

  ProtoHandler<AudioLinkTcp> m_handler;
  // What a login gave back, on the task thread: the connection whose port went back to the list, and the retries
  // that it cleared on the entry.
  uint32_t m_portReturnedFor = 0;
  uint32_t m_retriesCleared = 0;
};
