#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/fec/SenderFecQueue.h"
#include "audio/send/BroadcastQueue.h"
#include "audio/send/ISendQueueChannel.h"
#include "audio/send/ResendRules.h"
#include "audio/send/SendPacing.h"
#include "audio/send/SessionSendChannel.h"
#include "audio/send/SpeakingAnnouncer.h"
#include "audio/send/VoiceHistory.h"
#include "audio/send/VoiceQueueEntry.h"
#include "foundation/AudioEventMessage.h"
#include "platform/os/Clock.h"
#include "platform/os/Relaxed.h"
#include "platform/tav/BlockBuffer.h"

class Voxtra;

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
/// Threads: the engine's thread pushes and stops (holding its own locks: nothing here calls the engine), host threads
/// push broadcasts, the packet dispatcher acknowledges, the task thread sets parameters and runs the timers, and the
/// sender thread sends. Locks: the history, the send queue and the broadcasts each have one, never two held together;
/// the send-queue lock is held while the links send and while events 18 and 25 reach their subscribers.
class AudioDataQueue {
 public:
  /// A payload over this is refused.
  static constexpr uint32_t kMaxPayload = 900;
  /// What a push answers.
  static constexpr uint32_t kPushed = 0;
  static constexpr uint32_t kTooLong = 2;
  /// The sender thread wakes at least this often, and at once for a push.
  static constexpr uint32_t kWakeIntervalMs = 30;
  static constexpr size_t kCapacity = VoiceHistory::kCapacity;

  /// Over the session object, which must outlive the queue.
  explicit AudioDataQueue(Voxtra* owner) : AudioDataQueue(std::make_unique<SessionSendChannel>(owner)) {}
  /// Over any channel; the sender thread starts at once.
  explicit AudioDataQueue(std::unique_ptr<ISendQueueChannel> channel);
  AudioDataQueue(const AudioDataQueue&) = delete;
  AudioDataQueue& operator=(const AudioDataQueue&) = delete;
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

 private:
  /// Fills in the entry's resend state and queues it in the history and the send queue.
  uint32_t pushNewVoice(VoiceQueueEntry entry);
  /// One pass of the sender thread.
  void onWake();
  void sendStep();
  /// A pass that found nothing to send; every so many are logged.
  void countIdlePass();
  /// Walks the send queue: drops what is done and sends what is due. Under the send-queue lock.
  void sendDueEntries();
  /// One send of an entry; the first also sends the parities it completes. Under the send-queue lock.
  void sendEntry(VoiceQueueEntry& entry, uint32_t now);
  void sendFecData(const VoiceQueueEntry& entry);
  uint32_t sendStopVoice(uint32_t uid, uint32_t pid);
  /// Logs the sends so far when a talk starts, for the whole process at most every 31 sends.
  void logPushAfterIdle(const VoiceQueueEntry& entry);

  // The task thread.
  void raiseSendingVoiceEvent();
  void sendP2pPing();

  std::unique_ptr<ISendQueueChannel> m_channel;
  VoiceHistory m_history;

  // Guards the send queue, the parity blocks, the resend rules and the buffers below.
  std::mutex m_sendLock;
  std::deque<VoiceQueueEntry> m_sendQueue;
  SenderFecQueue m_fec;
  ResendRules m_rules;
  tav::BlockBuffer m_fecBuffer;
  AudioEventMessage_SendPacket m_sendPacketEvent;
  AudioEventMessage_FECSent m_fecSentEvent;
  // Whether the send queue is empty: written with it under the lock, read by the sender thread without.
  os::Relaxed<bool> m_sendQueueEmpty{true};

  BroadcastQueue m_broadcasts;
  SendPacing m_pacing;
  SpeakingAnnouncer m_announcer;
  os::Relaxed<bool> m_fecEnabled;
  os::Relaxed<uint32_t> m_totalSent;

  // The sender thread's own.
  uint32_t m_wakes = 0;
  uint32_t m_idlePasses = 0;
  os::Relaxed<bool> m_stopping;
  // Guards the worker against two closing threads.
  std::mutex m_closeLock;
  std::unique_ptr<os::IWorker> m_worker;
};
