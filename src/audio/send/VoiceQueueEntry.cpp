/*
 * Copies entries deeply, with the record's type chosen by the entry's URI.
 */
#include "audio/send/VoiceQueueEntry.h"

namespace {

std::unique_ptr<protocol::session::PChatVoice> copyRecord(const VoiceQueueEntry& entry) {
  if (entry.record == nullptr) return nullptr;
  if (entry.packed()) {
    // The cast trusts the URI alone: an entry under kPackedUri must hold this very type.
    return std::make_unique<PPackChatQualityVoiceEx>(static_cast<const PPackChatQualityVoiceEx&>(*entry.record));
  }
  return std::make_unique<protocol::session::PChatVoice>(*entry.record);
}

}  // namespace

VoiceQueueEntry::VoiceQueueEntry(const VoiceQueueEntry& other)
    : sendCount(other.sendCount),
      lastSendTime(other.lastSendTime),
      ackActive(other.ackActive),
      uri(other.uri),
      firstSendTime(other.firstSendTime),
      acked(other.acked),
      record(copyRecord(other)) {}

VoiceQueueEntry& VoiceQueueEntry::operator=(const VoiceQueueEntry& other) {
  // Assigning a temporary picks the move assignment, so this does not call itself.
  if (this != &other) *this = VoiceQueueEntry(other);
  return *this;
}
