#pragma once

#include "medialink/MediaLinkSite.h"

class Voxtra;

/// The links' site over the channel's workers. The workers are looked up at each call, since the channel makes
/// some of them after the link manager.
class VoxtraLinkSite final : public MediaLinkSite {
 public:
  explicit VoxtraLinkSite(Voxtra& owner) : m_owner(owner) {}

  IProtoTaskThread& taskThread() override;
  bool isOnTaskThread() override;
  void keepWhileRunning(std::shared_ptr<void> object) override;
  IProtoPacketPool& hostPool() override;
  IProtoPacketPool& audioPool() override;
  void dispatch(IProtoPacket& packet) override;
  AudioLinkLoginHelper& loginHelper() override;
  protocol::IProxy* proxySetting() override;
  bool isForceTcp() override;
  void postSessEvent(std::unique_ptr<protocol::session::ETSessEvent> event) override;
  void hostRequest(const protocol::session::SessRequest& request) override;
  void sendReport(uint32_t uri, const tav::Marshallable& record) override;
  StatEventSink* statEvents() override;
  AudioEventSignalTable* eventSignals() override;
  std::unique_ptr<UdpLinkStat> makeUdpLinkStat(AudioLinkUdp& link) override;
  uint32_t uid() override;
  uint32_t sid() override;
  uint32_t pid() override;
  uint32_t ispType() override;
  uint32_t areaType() override;
  std::string clientVersion() override;
  uint32_t parentChannelId(uint32_t pid) override;
  bool isSessionDoubleResend() override;
  void saveRecorderAddr(uint32_t ip, uint16_t port) override;

 private:
  Voxtra& m_owner;
};
