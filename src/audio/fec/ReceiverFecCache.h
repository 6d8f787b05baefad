#pragma once

#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <vector>

#include "audio/fec/RcverFecQueue.h"

namespace protocol::session {
struct PVoiceFecData;
}

/// The receiving side's parity matrices, one queue per speaker, and the packets they rebuild.
///
/// A speaker's queue begins with the speaker's first parity; until then the speaker's packets are not kept. Queues
/// live a short while: each new speaker's first parity sweeps away those made more than `kQueueLifetimeMs` before,
/// and an active speaker's next parity builds its queue again.
///
/// What comes back are the rebuilt packets, whole with their URI in front, in the order of recovery: views of the
/// cache's own copies, valid until the next call. Not thread-safe: the receiver calls it under the handler lock.
class ReceiverFecCache {
 public:
  static constexpr uint32_t kQueueLifetimeMs = 300;

  struct ParityResult {
    std::span<const std::string_view> rebuilt;
    /// The speaker's parity skipped an index: some went missing on the way.
    bool skip = false;
  };

  bool hasUser(uint32_t uid) const { return m_users.contains(uid); }
  /// A parity datum of a speaker, arrived at `nowMs`. A datum without a shape, or too short, rebuilds nothing.
  ParityResult onFecData(const protocol::session::PVoiceFecData& datum, uint32_t nowMs);
  /// A voice packet of a speaker, whole with its URI in front; kept only when the speaker has a queue.
  std::span<const std::string_view> onData(uint32_t uid, uint32_t seq, std::string_view packet);

 private:
  void purge(uint32_t nowMs);

  std::map<uint32_t, RcverFecQueue> m_users;
  ReceiverFECBlock::Rebuilt m_rebuilt;  // Reused from call to call.
};
