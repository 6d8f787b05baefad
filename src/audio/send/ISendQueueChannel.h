#pragma once

#include <cstdint>

class IProtoTaskThread;
struct AudioEventMessage_FECSent;
struct AudioEventMessage_SendPacket;
struct PPackChatQualityVoiceEx;

namespace tav {
struct Marshallable;
}

namespace protocol::session {
struct ETSessEvent;
struct SessRequest;
}  // namespace protocol::session

/// What the send queue needs of its channel: the links, the host, the task thread and a few answers about the
/// channel's state. `AudioDataQueue` implements it over the session object.
///
/// The sending operations run on the sender thread under the send-queue lock, and on the stop path (the engine's
/// thread) under the same lock; they must not call back into the queue.
class ISendQueueChannel {
 public:
  virtual ~ISendQueueChannel() = default;

  /// Where the queue's tasks and timers run.
  virtual IProtoTaskThread& taskThread() = 0;

  /// Sends a record over the media links.
  virtual void send(uint32_t uri, const tav::Marshallable& record) = 0;
  /// Sends a packet in the compact voice framing.
  virtual void sendPacked(const PPackChatQualityVoiceEx& record) = 0;
  /// Emitted at once, on the calling thread.
  virtual void emit(const AudioEventMessage_SendPacket& message) = 0;
  virtual void emit(const AudioEventMessage_FECSent& message) = 0;
  /// Hands a request to the host.
  virtual void request(const protocol::session::SessRequest& request) = 0;
  /// Hands an event to the host, on the calling thread.
  virtual void notifyHost(const protocol::session::ETSessEvent& event) = 0;
  /// The task thread: pings the other speakers.
  virtual void sendP2pPing() = 0;

  virtual bool isVoiceAckActive() = 0;
  /// Without a UDP link every packet goes out once, over whatever link carries it.
  virtual bool hasUdpConnected() = 0;
  virtual uint32_t voiceKind() = 0;
  /// 0 without a master.
  virtual uint32_t masterIp() = 0;

  struct Identity {
    uint32_t uid = 0, sid = 0, pid = 0;
  };
  virtual Identity identity() = 0;
};
