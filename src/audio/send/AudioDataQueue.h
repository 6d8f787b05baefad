#pragma once

#include <cstdint>
#include <vector>

class Voxtra;
struct VoiceQueueEntry;

namespace protocol::session {
struct PMultiResendParams;
struct PVoiceSAck;
struct VoiceChat;
struct VoiceChatEx;
}  // namespace protocol::session

/// One channel's send side: the history for resends and the send queue that the sender thread walks, with pacing,
/// acknowledgements, parity, broadcasts and the speaking announcements. Its thread starts with it and is joined by
/// `close`.
///
/// Locks: the history, the send queue and the broadcasts each have one; the sender's buffers and sequence share one.
/// None is held while the engine is called.
class AudioDataQueue {
 public:
  /// A payload over this is refused.
  static constexpr uint32_t kMaxPayload = 900;
  /// What a push answers.
  static constexpr uint32_t kPushed = 0;
  static constexpr uint32_t kTooLong = 2;

  explicit AudioDataQueue(Voxtra* owner);
  ~AudioDataQueue();

  uint32_t pushChatVoice(uint32_t pid, const protocol::session::VoiceChat& voice, uint32_t seq, uint32_t uid);
  uint32_t pushQualityVoice(uint32_t pid, const protocol::session::VoiceChatEx& voice, uint32_t seq, uint32_t uid);
  uint32_t pushBroadcastVoice(uint32_t targetId, const protocol::session::VoiceChat& voice, uint32_t seq, uint32_t uid,
                              uint32_t roleMask);
  void setBroadcastReceivers(const std::vector<uint32_t>& receivers);

  /// Copies the history's packet of that sequence and counts a send of it; false when it is gone.
  bool findHistoryPacket(uint32_t seq, VoiceQueueEntry& out, uint32_t& uri);
  void setAcked(uint32_t seq);
  void onVoiceSAck(const protocol::session::PVoiceSAck& ack);
  void setCanSpeak(uint8_t canSpeak);
  /// Null for the defaults.
  void setResendParams(const protocol::session::PMultiResendParams* params);
  void setSendPktIntervalNum(uint32_t count);
  void setFecParam(uint8_t value);

  /// Sends what was never sent, then the stop notice.
  uint32_t stopVoice(uint32_t pid, uint32_t uid);
  void postSendingVoiceEvent();
  void postP2pPing();
  /// Voice packets sent so far, first sends and resends.
  uint32_t getTotalSent() const;
  /// Stops and joins the sender thread; the queue sends nothing afterwards.
  void close();
};
