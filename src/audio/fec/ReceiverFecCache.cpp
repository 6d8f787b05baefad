/*
 * Finds the speaker's queue by uid, passes it the parity or packet, and hands back what it rebuilt
 * through one list that both entry points clear and refill. A parity creates or restarts a queue,
 * while a packet only uses one that exists.
 */
#include "audio/fec/ReceiverFecCache.h"

#include "protocol/Voice.h"

ReceiverFecCache::ParityResult ReceiverFecCache::onFecData(const protocol::session::PVoiceFecData& datum,
                                                           uint32_t nowMs) {
  m_rebuilt.clear();
  // The record's sides come from three bits each; anything else cannot be a matrix.
  if (datum.rows == 0 || datum.cols == 0 || datum.rows > protocol::session::PVoiceFecData::kMaxSide ||
      datum.cols > protocol::session::PVoiceFecData::kMaxSide)
    return {};
  const fec::FecGeometry geometry{static_cast<uint16_t>(datum.rows), static_cast<uint16_t>(datum.cols)};
  auto user = m_users.find(datum.uid);
  if (user == m_users.end()) {
    // Sweeping only when a queue is about to be added keeps the map from growing with speakers
    // long gone.
    purge(nowMs);
    user = m_users.try_emplace(datum.uid, geometry, nowMs, datum.tag).first;
  } else if (datum.reset || user->second.geometry() != geometry) {
    // The queue keeps its creation time through a restart, so its lifetime still runs from its
    // first parity.
    user->second.restart(geometry, datum.tag);
  }
  const bool skip = user->second.onFecData(datum.kind, datum.tag, datum.parity.view(), m_rebuilt);
  return {m_rebuilt, skip};
}

std::span<const std::string_view> ReceiverFecCache::onData(uint32_t uid, uint32_t seq, std::string_view packet) {
  m_rebuilt.clear();
  if (const auto user = m_users.find(uid); user != m_users.end()) user->second.onData(seq, packet, m_rebuilt);
  return m_rebuilt;
}

void ReceiverFecCache::purge(uint32_t nowMs) {
  // By elapsed time, so that the clock's wrap every 49 days changes nothing.
  std::erase_if(m_users, [nowMs](const auto& user) { return nowMs - user.second.createdMs() > kQueueLifetimeMs; });
}
