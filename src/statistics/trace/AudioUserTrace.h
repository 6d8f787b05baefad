#pragma once

#include <cstdint>
#include <filesystem>

#include "foundation/AudioEventSignalTable.h"
#include "statistics/trace/UserTraceChannel.h"
#include "statistics/trace/UserTraceCore.h"

class AudioStatManager;
class Voxtra;

/// The channel's user trace: once a minute it takes the minute's counts, keeps abnormal minutes across sessions in
/// the channel's data folder, and, while the server has switched the trace on, sends its texts over the media links.
///
/// Threads: its handlers and `setUserTrace` run on the task thread; the voice path counts into the live block on its
/// own threads; `init` and `flush` run where the statistics manager starts and stops. It takes no lock.
class AudioUserTrace final : public AudioEventSubscriber, private UserTraceChannel {
 public:
  /// Neither is owned; both outlive this.
  AudioUserTrace(Voxtra* owner, AudioStatManager* manager);
  ~AudioUserTrace() override;

  void subscribe(AudioEventSignalTable& signals) override;

  /// After `subscribe`: starts the first record and reads the file that the last session left.
  void init();
  /// After `unsubscribe`: keeps what is pending and rewrites the file.
  void flush();
  /// The server's user-trace value; 0 is off.
  void setUserTrace(uint32_t value) { m_core.setUserTrace(value); }

  /// The live block; the voice path counts into it from any thread.
  MediaProtoTracking* getMediaProtoTracking() { return &m_core.getMediaProtoTracking(); }

 private:
  void onTimeOut(const AudioEventMessage_TimeOut& message);
  void onPlayOrLoss(const AudioEventMessage_PlayOrLoss& message);
  void onMPConnected(const AudioEventMessage_MPConnected& message);
  void onSignalMsg(const AudioEventMessage_SignalMsg& message);
  void onUdpDownLink(const AudioEventMessage_UdpDownLink& message);
  void onFuncCallCounters(const AudioEventMessage_FuncCallCouters& message);

  // UserTraceChannel.
  uint32_t ownUid() override;
  std::filesystem::path dataFolder() override;
  void refreshTracking(MediaProtoTracking& live) override;
  void getMediaLinkStat(protocol::session::PAudioMediaLinkStat& stat) override;
  AbnormalContext abnormalContext() override;
  bool sendTrace(const protocol::session::PClientMediaTraceInfo& trace) override;
  void emitMinute(protocol::session::PRecvAudioPktProcessStat& counters) override;

  Voxtra* m_pVoxtra;
  AudioStatManager* m_pStatMgr;
  UserTraceCore m_core;
};
