#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AudioEventSignalTable;
class AudioLinkLoginHelper;
class AudioLinkUdp;
class IProtoPacket;
class IProtoPacketPool;
class IProtoTaskThread;
class StatEventSink;

namespace protocol {
class IProxy;
}

namespace tav {
struct Marshallable;
}

namespace protocol::session {
struct ETSessEvent;
struct SessRequest;
}  // namespace protocol::session

/// The counters that a UDP link keeps for the statistics. Called on whichever thread sends or receives.
class UdpLinkStat {
 public:
  virtual ~UdpLinkStat() = default;
  virtual void addSendCount() = 0;
  virtual void addRecvCount() = 0;
  virtual void onLinkConnected() = 0;
  virtual void onNotifyVoicePkgNum(uint32_t serverSent) = 0;
};

/// What the media links and their manager need of the channel around them: its task thread, its pools, where the
/// packets that the links do not handle themselves go, and the host. The channel supplies one over its workers;
/// tests supply their own, so that the links run without a channel.
///
/// Threads: every operation may be called from any thread, except where it says otherwise.
class MediaLinkSite {
 public:
  virtual ~MediaLinkSite() = default;

  virtual IProtoTaskThread& taskThread() = 0;
  /// Whether the caller is the task thread, running one of the channel's tasks.
  virtual bool isOnTaskThread() = 0;
  /// Keeps `object` until the caller lets go of the channel's gate (the end of the running task's batch, or of the
  /// caller's pass), since code that uses it may still be on the stack; drops it at once outside the gate.
  virtual void keepWhileRunning(std::shared_ptr<void> object) = 0;
  /// Signalling packets, and the packets that the manager builds.
  virtual IProtoPacketPool& hostPool() = 0;
  /// Voice packets.
  virtual IProtoPacketPool& audioPool() = 0;

  /// A received packet, after the link's own table: on the receiving thread. The packet stays the caller's.
  virtual void dispatch(IProtoPacket& packet) = 0;
  virtual AudioLinkLoginHelper& loginHelper() = 0;
  /// The host's proxy setting, or null.
  virtual protocol::IProxy* proxySetting() = 0;
  /// Whether the marker file says that media must go over TCP. Looked at again on every call.
  virtual bool isForceTcp() = 0;

  /// To the host on the task thread.
  virtual void postSessEvent(std::unique_ptr<protocol::session::ETSessEvent> event) = 0;
  /// To the host now; task thread.
  virtual void hostRequest(const protocol::session::SessRequest& request) = 0;
  /// A statistics report, packed to text, to the host now; task thread.
  virtual void sendReport(uint32_t uri, const tav::Marshallable& record) = 0;
  /// Where statistics events are queued; null when there is none.
  virtual StatEventSink* statEvents() = 0;
  /// Where link events are emitted at once; null when there is none.
  virtual AudioEventSignalTable* eventSignals() = 0;
  /// The UDP link's counters; null when nobody counts.
  virtual std::unique_ptr<UdpLinkStat> makeUdpLinkStat(AudioLinkUdp& link) = 0;

  // The user and the channel, as they are when asked.
  virtual uint32_t uid() = 0;
  virtual uint32_t sid() = 0;
  /// The sub-channel the user is in.
  virtual uint32_t pid() = 0;
  virtual uint32_t ispType() = 0;
  virtual uint32_t areaType() = 0;
  virtual std::string clientVersion() = 0;
  virtual uint32_t parentChannelId(uint32_t pid) = 0;
  virtual bool isSessionDoubleResend() = 0;
  virtual void saveRecorderAddr(uint32_t ip, uint16_t port) = 0;
};
