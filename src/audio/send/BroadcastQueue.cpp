#include "audio/send/BroadcastQueue.h"

#include "audio/send/AudioDataQueue.h"
#include "audio/send/ISendQueueChannel.h"
#include "foundation/Tasks.h"
#include "platform/os/Clock.h"

bool BroadcastQueue::push(uint32_t targetId, const protocol::session::VoiceChat& voice, uint32_t seq, uint32_t uid,
                          uint32_t roleMask) {
  protocol::session::PBroadcastVoice4 broadcast;
  broadcast.seq = seq;
  broadcast.uid = uid;
  broadcast.pid = targetId;
  broadcast.roleFlags = roleMask;
  const std::lock_guard guard(m_lock);
  if (m_counter % kReceiversEvery == 0) broadcast.receivers = m_receivers;
  ++m_counter;
  if (voice.data.size() > AudioDataQueue::kMaxPayload) return false;
  broadcast.payload = voice.pack_to_string();
  m_queued.push_back(std::move(broadcast));
  postCall(m_channel.taskThread(), this, &BroadcastQueue::sendQueued);
  return true;
}

void BroadcastQueue::setReceivers(const std::vector<uint32_t>& receivers) {
  const std::lock_guard guard(m_lock);
  m_receivers = receivers;
  m_counter = 0;
}

void BroadcastQueue::sendQueued() {
  std::vector<protocol::session::PBroadcastVoice4> queued;
  {
    const std::lock_guard guard(m_lock);
    queued.swap(m_queued);
  }
  // Sent outside the lock, so that a host thread pushing the next one never waits for the links.
  for (auto& broadcast : queued) {
    broadcast.time = os::nowMs();
    m_channel.send(protocol::session::PBroadcastVoice4::kUri, broadcast);
  }
}
