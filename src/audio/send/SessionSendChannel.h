#pragma once

#include "audio/send/ISendQueueChannel.h"

class Voxtra;

/// The send queue's way to the rest of its channel: the link manager, the link query, the audio packet pool, the
/// signals, the host and the RTT tracker, all found through the session object.
class SessionSendChannel final : public ISendQueueChannel {
 public:
  /// The session object must outlive the channel.
  explicit SessionSendChannel(Voxtra* owner) : m_owner(owner) {}

  IProtoTaskThread& taskThread() override;
  void send(uint32_t uri, const tav::Marshallable& record) override;
  void sendPacked(const PPackChatQualityVoiceEx& record) override;
  void emit(const AudioEventMessage_SendPacket& message) override;
  void emit(const AudioEventMessage_FECSent& message) override;
  void request(const protocol::session::SessRequest& request) override;
  void notifyHost(const protocol::session::ETSessEvent& event) override;
  void sendP2pPing() override;
  bool isVoiceAckActive() override;
  bool hasUdpConnected() override;
  uint32_t voiceKind() override;
  uint32_t masterIp() override;
  Identity identity() override;

 private:
  Voxtra* m_owner;
};
