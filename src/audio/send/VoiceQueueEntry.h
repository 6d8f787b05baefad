#pragma once

#include <cstdint>
#include <memory>

#include "protocol/Voice.h"

/// One own voice packet in the send history or the send queue, with what its resending needs to know. A copy is deep:
/// the packed form copies as itself, every other as a plain voice packet.
struct VoiceQueueEntry {
  /// The URI under which the compact voice framing is queued; it goes out through the audio packet pool.
  static constexpr uint32_t kPackedUri = PPackChatQualityVoiceEx::kUri;

  VoiceQueueEntry() = default;
  VoiceQueueEntry(uint32_t entryUri, std::unique_ptr<protocol::session::PChatVoice> voice, uint32_t pushTime)
      : lastSendTime(pushTime), uri(entryUri), record(std::move(voice)) {}
  VoiceQueueEntry(const VoiceQueueEntry& other);
  VoiceQueueEntry& operator=(const VoiceQueueEntry& other);
  VoiceQueueEntry(VoiceQueueEntry&&) noexcept = default;
  VoiceQueueEntry& operator=(VoiceQueueEntry&&) noexcept = default;
  ~VoiceQueueEntry() = default;

  bool packed() const { return uri == kPackedUri; }
  uint32_t seq() const { return record != nullptr ? record->seq : 0; }

  uint8_t sendCount = 0;      ///< 0: never sent.
  uint32_t lastSendTime = 0;  ///< ms: the push until the first send, then the latest send.
  bool ackActive = false;     ///< Whether the server acknowledged packets when it was pushed.
  uint32_t uri = 0;
  uint32_t firstSendTime = 0;
  bool acked = false;
  /// A `PPackChatQualityVoiceEx` when `packed()`.
  std::unique_ptr<protocol::session::PChatVoice> record;
};
