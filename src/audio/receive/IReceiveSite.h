#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "foundation/AudioEventMessage.h"

namespace protocol::session {
struct SessRequestVideoVoice;
}

/// The proxy that a packet came through, as the receive events name it.
struct ReceiveProxy {
  uint32_t ip = 0;
  bool master = false;
};

/// What the receive path needs of its channel. Called on the packet-delivering thread under the handler lock, and for
/// the stop notice on the session's threads; none of it may call back into the receive path.
class IReceiveSite {
 public:
  virtual bool isIgnoreVoice(uint32_t uid) = 0;
  virtual bool isVideoPublisher(uint32_t uid) = 0;
  /// The own sub-channel, which the packed form leaves out.
  virtual uint32_t ownPid() = 0;
  virtual ReceiveProxy proxyOf(uint32_t connId) = 0;

  /// Records which frames a split packet carried, for the frame events.
  virtual void onReceivePacket(uint32_t uid, uint32_t seq, std::span<const uint32_t> normalFrames,
                               std::span<const uint32_t> flaggedFrames) = 0;
  /// Hands voice of a video publisher to the host, later, on the task thread.
  virtual void forwardToVideo(std::unique_ptr<protocol::session::SessRequestVideoVoice> item) = 0;

  // Queued for the statistics on the task thread.
  virtual void queue(AudioEventMessage_ReceivePacket message) = 0;
  virtual void queue(const AudioEventMessage_ReceivePacket_O& message) = 0;
  virtual void queue(const AudioEventMessage_FECReceive& message) = 0;
  virtual void queue(const AudioEventMessage_OnVoiceStop& message) = 0;

 protected:
  ~IReceiveSite() = default;
};
