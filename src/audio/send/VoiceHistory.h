#pragma once

#include <cstdint>
#include <deque>
#include <mutex>

#include "audio/send/VoiceQueueEntry.h"

/// The own packets kept for the server's resend requests, the newest last. Any thread.
class VoiceHistory {
 public:
  static constexpr size_t kCapacity = 60;

  /// The oldest goes when the history is full.
  void push(const VoiceQueueEntry& entry);
  /// Copies the packet of `seq` and counts a send of it; false when it is gone.
  bool find(uint32_t seq, VoiceQueueEntry& out, uint32_t& uri);
  void clear();

 private:
  // Guards the entries: pushers, resend requests and the stop path share them.
  std::mutex m_lock;
  std::deque<VoiceQueueEntry> m_entries;
};
