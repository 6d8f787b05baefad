#pragma once

#include <cstdint>

#include "audio/jitter/CAudioJitterBuffer.h"
#include "protocol/StatisticsTracking.h"
#include "statistics/AudioStatManager.h"

namespace tav {
struct Marshallable;
}

namespace protocol::session {
struct PAudioMediaLinkStat;
}

/// The channel as the reports see it: who they speak for, where their records go, and the few figures of the voice
/// path and the links that they weigh. The reports know nothing else of the channel, so each can be driven alone.
///
/// Threads: called from the report's own handlers, mostly on the task thread; what the quality report asks on the
/// thread that delivers speaking announcements is safe from any thread.
class StatChannel {
 public:
  virtual ~StatChannel() = default;

  /// Reloaded while its uid or sid is 0; on the task thread only.
  virtual const StatBaseInfo& baseInfo() = 0;
  /// The uid of the base info as last loaded, for any thread.
  virtual uint32_t ownUid() = 0;
  /// The record, packed with its URI, goes to the host as a statistics request. A record that cannot be packed is
  /// logged and not sent.
  virtual void sendToHost(uint32_t uri, const tav::Marshallable& record) = 0;
  /// The record goes out over the media links.
  virtual void sendOverLinks(uint32_t uri, const tav::Marshallable& record) = 0;

  // The voice path.
  virtual bool hasAudioEngine() = 0;
  virtual int32_t lastRecvCodecType() = 0;
  virtual uint32_t voiceKind() = 0;
  virtual bool hasOtherSpeaker() = 0;
  virtual bool isIgnoreVoice(uint32_t uid) = 0;
  /// Voice packets received since the channel began.
  virtual uint32_t recvVoicePkts() = 0;
  virtual uint32_t uploadLevel() = 0;
  virtual bool hasFrameTransMode() = 0;
  /// 0 free, 1 single forced, 2 double forced.
  virtual uint32_t mediaTransType() = 0;
  virtual JitterDiscardCounts popDiscardCounts() = 0;

  // The host.
  virtual void notifyReceiveNoAudio(uint32_t flag, uint32_t value) = 0;
  virtual void notifyVoiceQuality(uint32_t kind, uint32_t loss, uint32_t total) = 0;

  // The links.
  virtual bool hasUdpConnected() = 0;
  virtual bool isSingleMedia() = 0;
  virtual bool isDoubleMedia() = 0;
  /// 0xFFFFFFFF when no role comp has a link of that connection.
  virtual uint32_t compIdByConnId(uint32_t connId) = 0;
  /// The link id of the comp in role slot 0 (master) or 1 (slave); 0xFFFFFFFF when the slot is empty.
  virtual uint32_t roleLinkId(uint32_t role) = 0;
  /// Asks the single/double voice switch to weigh the new loss rates.
  virtual void askVoiceSwitch() = 0;
  virtual void getMediaLinkStat(protocol::session::PAudioMediaLinkStat& stat) = 0;
  virtual MediaLinkPingStat pingStat() = 0;
  virtual uint32_t proxyCount() = 0;
  virtual uint32_t pendingRequests() = 0;
  virtual uint32_t listsReceived() = 0;
};
