#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "protocol/Voice.h"

class ISendQueueChannel;

/// Voice-chat broadcasts on their way to the links: each is queued by the host's thread and sent on the task thread.
/// The receiver list rides on every 40th broadcast only, which is enough for the server to keep it.
class BroadcastQueue {
 public:
  static constexpr uint32_t kReceiversEvery = 40;

  /// The channel must outlive the queue.
  explicit BroadcastQueue(ISendQueueChannel& channel) : m_channel(channel) {}

  /// Any thread. Returns false, having counted the broadcast, when its payload is too long.
  bool push(uint32_t targetId, const protocol::session::VoiceChat& voice, uint32_t seq, uint32_t uid,
            uint32_t roleMask);
  /// The next broadcast carries the new list.
  void setReceivers(const std::vector<uint32_t>& receivers);

 private:
  /// The task thread.
  void sendQueued();

  ISendQueueChannel& m_channel;
  // Guards everything below: the host's threads push and set receivers, the task thread sends.
  std::mutex m_lock;
  std::vector<protocol::session::PBroadcastVoice4> m_queued;
  std::vector<uint32_t> m_receivers;
  uint32_t m_counter = 0;
};
