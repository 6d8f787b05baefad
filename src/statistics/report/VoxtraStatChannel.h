#pragma once

#include "statistics/report/StatChannel.h"

class AudioHandler;
class AudioStatManager;
class Voxtra;

/// The reports' view of a real channel, through its session object and statistics manager.
class VoxtraStatChannel final : public StatChannel {
 public:
  /// All three outlive this. The handler is held apart from the session object since the last reports go out while
  /// the session object is letting go of it.
  VoxtraStatChannel(Voxtra* owner, AudioHandler* handler, AudioStatManager* manager)
      : m_owner(owner), m_handler(handler), m_manager(manager) {}

  const StatBaseInfo& baseInfo() override;
  uint32_t ownUid() override;
  void sendToHost(uint32_t uri, const tav::Marshallable& record) override;
  void sendOverLinks(uint32_t uri, const tav::Marshallable& record) override;
  bool hasAudioEngine() override;
  int32_t lastRecvCodecType() override;
  uint32_t voiceKind() override;
  bool hasOtherSpeaker() override;
  bool isIgnoreVoice(uint32_t uid) override;
  uint32_t recvVoicePkts() override;
  uint32_t uploadLevel() override;
  bool hasFrameTransMode() override;
  uint32_t mediaTransType() override;
  JitterDiscardCounts popDiscardCounts() override;
  void notifyReceiveNoAudio(uint32_t flag, uint32_t value) override;
  void notifyVoiceQuality(uint32_t kind, uint32_t loss, uint32_t total) override;
  bool hasUdpConnected() override;
  bool isSingleMedia() override;
  bool isDoubleMedia() override;
  uint32_t compIdByConnId(uint32_t connId) override;
  uint32_t roleLinkId(uint32_t role) override;
  void askVoiceSwitch() override;
  void getMediaLinkStat(protocol::session::PAudioMediaLinkStat& stat) override;
  MediaLinkPingStat pingStat() override;
  uint32_t proxyCount() override;
  uint32_t pendingRequests() override;
  uint32_t listsReceived() override;

 private:
  Voxtra* m_owner;
  AudioHandler* m_handler;
  AudioStatManager* m_manager;
};
