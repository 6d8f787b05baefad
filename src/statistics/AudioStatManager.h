#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/AudioEventSignalTable.h"
#include "foundation/PerfScope.h"
#include "foundation/Tasks.h"
#include "platform/os/Relaxed.h"

class AudioHandler;
class AudioStatReportDetail;
class AudioStatReportLinkLossRate;
class AudioStatReportPacketLoss;
class AudioStatReportQuality;
class AudioStatTraceFrameDetail;
class AudioStatTracePacketDetail;
class AudioStatTracePacketOrFrameNum;
class AudioUserTrace;
class StatChannel;
class Voxtra;

struct MediaProtoTracking;

namespace protocol::session {
struct PAudioMediaLinkStat;
}  // namespace protocol::session

/// Who this channel's statistics are about; every report takes its identity from here.
struct StatBaseInfo {
  uint32_t uid = 0, sid = 0, ispType = 0;
  std::string clientVersion;
};

/// Where a channel's messages are queued for the task thread. What may outlive the channel, such as a jitter buffer
/// that the engine keeps, holds it shared: once the channel detaches it, messages are dropped.
class StatEventSink {
 public:
  StatEventSink(IProtoTaskThread& thread, AudioEventSignalTable& signals) : m_thread(&thread), m_signals(&signals) {}

  /// Any thread: the message reaches its subscribers on the task thread.
  template <class M>
  void queueEmit(M message) {
    const std::lock_guard guard(m_lock);
    if (m_thread != nullptr) postTask<AudioEventMessagTask<M>>(*m_thread, *m_signals, std::move(message));
  }

  uint32_t getUserTraceConfig() const { return m_userTraceConfig; }
  void setUserTraceConfig(uint32_t value) { m_userTraceConfig = value; }

  /// The channel is going: nothing reaches it any more.
  void detach() {
    const std::lock_guard guard(m_lock);
    m_thread = nullptr;
    m_signals = nullptr;
  }

 private:
  // Guards the two pointers against the channel's end.
  std::mutex m_lock;
  IProtoTaskThread* m_thread;
  AudioEventSignalTable* m_signals;
  os::Relaxed<uint32_t> m_userTraceConfig;
};

/// One channel's statistics: the ten-second tick, the report and trace objects, and the queue through which every
/// producer hands messages to the task thread.
///
/// Threads: made, started, stopped and destroyed where the channel is; the tick, the objects' handlers and the
/// setters run on the task thread; `queueEmit` and the getters are called from any thread.
class AudioStatManager {
 public:
  /// Both outlive this; the owner's task thread and signal table exist already.
  AudioStatManager(Voxtra* owner, AudioHandler* handler);
  ~AudioStatManager();

  /// Makes the report and trace objects and arms the tick. Once.
  void init();
  /// Ends the tick and the objects' listening and writes the abnormal records; a second call changes nothing more.
  void stop();

  /// Any thread: the message reaches its subscribers on the task thread.
  template <class M>
  void queueEmit(M message) {
    PERF_SCOPE("AudioStatManager::queueEmit");
    m_sink->queueEmit(std::move(message));
  }
  std::shared_ptr<StatEventSink> getEventSink() const { return m_sink; }

  /// Reloaded while its uid or sid is 0.
  const StatBaseInfo& getBaseInfo();
  /// The base info's uid as last loaded; any thread.
  uint32_t getOwnUid() const { return m_ownUid.load(std::memory_order_relaxed); }
  AudioEventSignalTable* getEventSignals();
  AudioStatTracePacketDetail* getTracePacketDetail() const;
  AudioStatTraceFrameDetail* getTraceFrameDetail() const;
  AudioStatReportLinkLossRate* getReportLinkLossRate() const;
  AudioStatTracePacketOrFrameNum* getTracePacketOrFrameNum() const;
  /// The live tracking block, into which the receiver, the resend policies and the sender count.
  MediaProtoTracking* getMediaProtoTracking();
  void getMediaLinkStat(protocol::session::PAudioMediaLinkStat& stat);
  uint32_t getStatUploadConfig() const;
  void setStatUploadConfig(uint32_t level);
  uint32_t getUserTraceConfig() const;
  void setUserTraceConfig(uint32_t value);
  void onTimer();

  /// The channel as the reports see it.
  StatChannel& getStatChannel() { return *m_channel; }
  Voxtra* getOwner() const { return m_owner; }

 private:
  void loadBaseInfo();

  StatBaseInfo m_baseInfo;
  std::atomic<uint32_t> m_ownUid = 0;  // m_baseInfo.uid, for the threads that must not reload it
  Voxtra* m_owner;
  AudioHandler* m_handler;
  AudioEventSignalTable* m_pSignals = nullptr;
  std::shared_ptr<StatEventSink> m_sink;
  std::unique_ptr<StatChannel> m_channel;
  ProtoTimer<AudioStatManager> m_tickTimer;
  // In the order of their making, which is the order in which they hear each tick.
  std::unique_ptr<AudioStatTracePacketDetail> m_tracePacketDetail;
  std::unique_ptr<AudioStatTraceFrameDetail> m_traceFrameDetail;
  std::unique_ptr<AudioStatReportPacketLoss> m_reportPacketLoss;
  std::unique_ptr<AudioStatReportQuality> m_reportQuality;
  std::unique_ptr<AudioStatReportDetail> m_reportDetail;
  std::unique_ptr<AudioStatReportLinkLossRate> m_reportLinkLossRate;
  std::unique_ptr<AudioStatTracePacketOrFrameNum> m_tracePacketOrFrameNum;
  std::unique_ptr<AudioUserTrace> m_userTrace;
  AudioEventMessage_TimeOut m_timeOutMsg;
  os::Relaxed<uint32_t> m_uploadLevel;
  os::Relaxed<uint32_t> m_userTraceValue;
};
