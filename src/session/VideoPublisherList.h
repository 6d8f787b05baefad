#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/os/Relaxed.h"

/// The users whose voice goes by the video path, as the host last named them. The host writes; the receiving
/// threads and the sender read, for every packet and frame, so that an empty list, the usual one, answers without the
/// lock.
class VideoPublisherList {
 public:
  void set(const std::vector<uint32_t>& uids);
  bool contains(uint32_t uid) const;
  /// Whether someone other than `ownUid` publishes.
  bool hasOther(uint32_t ownUid) const;

 private:
  // Guards the list.
  mutable std::mutex m_lock;
  std::vector<uint32_t> m_uids;
  // Whether the list is empty; written under the lock with the list.
  os::Relaxed<bool> m_empty{true};
};
