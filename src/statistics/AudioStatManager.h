#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "foundation/AudioEventSignalTable.h"
#include "foundation/Tasks.h"

class AudioHandler;
class AudioStatReportLinkLossRate;
class AudioStatTraceFrameDetail;
class AudioStatTracePacketDetail;
class AudioStatTracePacketOrFrameNum;
class Voxtra;

namespace protocol::session {
struct MediaProtoTracking;
struct PAudioMediaLinkStat;
}  // namespace protocol::session

/// Who this channel's statistics are about; every report takes its identity from here.
struct StatBaseInfo {
  uint32_t uid = 0, sid = 0, ispType = 0;
  std::string clientVersion;
};

class AudioStatManager;

/// Lets what may outlive its channel, such as a jitter buffer that the engine keeps, queue messages while the
/// channel lives; afterwards they are dropped.
class StatEventSink {
 public:
  explicit StatEventSink(AudioStatManager* manager) : m_manager(manager) {}

  template <class M>
  void queueEmit(M message);
  /// 0 once the channel is gone.
  uint32_t getUserTraceConfig();
  /// The channel is going: nothing reaches it any more.
  void detach();

 private:
  // Guards the manager's pointer against its destruction.
  std::mutex m_lock;
  AudioStatManager* m_manager;
};

/// One channel's statistics: the ten-second tick, the report and trace objects, and the queue through which every
/// producer hands messages to the task thread.
class AudioStatManager {
 public:
  AudioStatManager(Voxtra* owner, AudioHandler* handler);
  ~AudioStatManager();

  /// Makes the report and trace objects and arms the tick.
  void init();
  /// Ends the tick and lets the reports send their last.
  void stop();

  /// Any thread: the message reaches its subscribers on the task thread.
  template <class M>
  void queueEmit(M message) {
    postTask<AudioEventMessagTask<M>>(taskThread(), *getEventSignals(), std::move(message));
  }
  std::shared_ptr<StatEventSink> getEventSink() const { return m_sink; }

  /// Reloaded while its uid or sid is 0.
  const StatBaseInfo& getBaseInfo();
  AudioEventSignalTable* getEventSignals();
  AudioStatTracePacketDetail* getTracePacketDetail() const;
  AudioStatTraceFrameDetail* getTraceFrameDetail() const;
  AudioStatReportLinkLossRate* getReportLinkLossRate() const;
  AudioStatTracePacketOrFrameNum* getTracePacketOrFrameNum() const;
  /// The live tracking block, into which the receiver, the resend policies and the sender count.
  protocol::session::MediaProtoTracking* getMediaProtoTracking();
  void getMediaLinkStat(protocol::session::PAudioMediaLinkStat& stat);
  uint32_t getStatUploadConfig() const;
  void setStatUploadConfig(uint32_t level);
  uint32_t getUserTraceConfig() const;
  void setUserTraceConfig(uint32_t value);
  void onTimer();

 private:
  IProtoTaskThread& taskThread();

  Voxtra* m_owner;
  AudioHandler* m_handler;
  std::shared_ptr<StatEventSink> m_sink = std::make_shared<StatEventSink>(this);
};

template <class M>
void StatEventSink::queueEmit(M message) {
  const std::lock_guard guard(m_lock);
  if (m_manager != nullptr) m_manager->queueEmit(std::move(message));
}
