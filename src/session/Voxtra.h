#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audiosdk/IPacketNotifyer.h"
#include "audiosdk/IVoicePullNotifyer.h"
#include "audiosdk/IVoxtra.h"
#include "audiosdk/PropertyBlocks.h"
#include "foundation/TaskGate.h"
#include "foundation/Tasks.h"
#include "session/VideoPublisherList.h"

class AudioChat;
class AudioDataQueue;
class AudioEventSignalTable;
class AudioHandler;
class AudioLinkLoginHelper;
class AudioLinkManager;
class AudioLinkQuery;
class AudioPacketPool;
class AudioProtoHandler;
class AudioReqHandler;
class AudioRttJitterStat;
class IProtoPacketPool;
class ProtoUInfo;
class VoxtraDataCenter;
class VoxtraMgr;
struct FramePacket;

namespace protocol::session {
struct ETSessEvent;
enum class MediaLinkNews : uint8_t;
struct SessionEventJoined;
struct SessionEventRebind;
}  // namespace protocol::session

/// One channel: it owns every worker of the channel, is where they find one another, and is their one way to the
/// host. Between `initVoxtra` and destruction every worker exists.
///
/// Threads: the host calls the `IVoxtra` slots; the engine calls the pull notifier on its threads; the workers call
/// the accessors from the network threads, the sender thread and the task thread. The accessors only read pointers
/// that are set in `initVoxtra` and cleared in the destructor.
class Voxtra final : public protocol::audiosdk::IVoxtra,
                     public protocol::session::IPacketNotifyer,
                     public protocol::session::IVoicePullNotifyer {
 public:
  explicit Voxtra(VoxtraMgr* manager);
  ~Voxtra() override;

  // IAudioSession and IVoxtra, in slot order.
  void setAudioEngine(protocol::audiosdk::IAudioEngine* engine) override;
  int stopVoice(bool stopped) override;
  void broadcastVoiceChat(const std::string& data, uint16_t codecType, const std::u16string& targetId,
                          uint32_t sequence, uint32_t roleMask) override;
  int sendVoiceChat(const std::string& data, uint16_t codecType, uint32_t value) override;
  int sendVoice(uint32_t frameIndex, std::string_view frame, uint32_t codecType, uint8_t firstByte, uint8_t criticality,
                uint8_t flagged) override;
  protocol::session::IJitterBuffer* createJitterBuffer() override;
  void initVoxtra(protocol::audiosdk::IAudioSessionHost* host) override;
  void getProperty(int id, void** out) override;
  void onRecvPacket(IProtoPacket* packet) override;
  void handleRequest(const protocol::session::HostRequest* request) override;
  void onSessionEvent(const protocol::session::SessionEvent* event) override;
  int getUriCount() override;
  void getUris(std::span<uint32_t> out) override;
  int getRequestTypeCount() override;
  void getRequestTypes(std::span<uint32_t> out) override;
  void rebind(uint32_t sid, uint32_t asid) override;

  // IPacketNotifyer: nothing to do.
  void onPacketNotify(uint32_t /*first*/, uint32_t /*second*/) override {}
  void onPacketNotifyEx(uint32_t /*first*/, uint32_t /*second*/) override {}

  // IVoicePullNotifyer.
  void on_pull_data(uint32_t uid, uint32_t a, uint32_t packetSeq, uint32_t b, uint32_t codec) override;
  void on_loss_packet(uint32_t uid, uint32_t packetSeq, uint32_t codec, uint8_t flag) override;
  void on_clear_delay() override;
  void on_play_frame(uint32_t uid, uint32_t frameSeq, uint8_t flag) override;
  void on_loss_frame(uint32_t uid, uint32_t frameSeq) override;
  void on_discard_frame(uint32_t uid, uint32_t frameSeq) override;
  void on_audio_stop_by_net(uint32_t value) override;

  /// The channel's own copy of the user; it takes the host's over while its uid is 0. Null before `initVoxtra`.
  ProtoUInfo* getProtoUInfo();

  /// Hands the event to the host on the task thread, and deletes it there.
  void postSessEvent(std::unique_ptr<protocol::session::ETSessEvent> event);
  /// Hands the event to the host now, on the calling thread.
  void notifyHost(const protocol::session::ETSessEvent& event);
  /// The task of `postSessEvent`.
  void deliverPosted(const std::unique_ptr<protocol::session::ETSessEvent>& event);
  /// Hands the host news of the links (event 7010) on the task thread, like `postSessEvent`; the task carries the
  /// event itself, which voice brings with every packet.
  void postMediaLinkNews(protocol::session::MediaLinkNews news);

  /// Closes the links, the voice path and the send queue; the workers stay until destruction. No task of the channel
  /// runs meanwhile, except the one that may be calling.
  void close();
  void onTimer();

  /// Between `initVoxtra` and destruction.
  bool isReady() const { return m_ready.load(std::memory_order_acquire); }

  bool isVideoPublisher(uint32_t uid) const;
  bool hasOtherVideoPublisher();
  void setVideoPublishers(const std::vector<uint32_t>& uids);
  void setVideoPublishing(bool publishing) { m_videoPublishing = publishing; }
  bool isVideoPublishing() const { return m_videoPublishing; }

  bool canSendVoice() const { return m_canSendVoice; }
  bool isTextMode() const { return m_textMode; }

  /// Voice packets that the send queue has sent; 0 without a queue.
  uint32_t getTotalSendVoice() const;

  // The workers. Valid from `initVoxtra` on; the engine may be null at any time.
  protocol::audiosdk::IAudioSessionHost* getHost() const { return m_host; }
  protocol::audiosdk::IAudioEngine* getAudioEngine() const { return m_engine.load(std::memory_order_acquire); }
  /// Everything of the channel is posted here, never to the host's thread directly.
  IProtoTaskThread& getTaskThread() { return *m_gate; }
  TaskGate& getTaskGate() { return *m_gate; }
  IProtoPacketPool* getHostPacketPool() const { return m_hostPool; }
  AudioPacketPool* getAudioPacketPool() const { return m_audioPool.get(); }
  AudioHandler* getAudioHandler() const { return m_handler.get(); }
  AudioChat* getAudioChat() const { return m_chat.get(); }
  AudioDataQueue* getDataQueue() const { return m_queue.get(); }
  VoxtraDataCenter* getDataCenter() const { return m_dataCenter.get(); }
  AudioLinkManager* getLinkManager() const { return m_linkManager.get(); }
  AudioLinkQuery* getLinkQuery() const { return m_linkQuery.get(); }
  AudioLinkLoginHelper* getLoginHelper() const { return m_loginHelper.get(); }
  AudioProtoHandler* getProtoHandler() const { return m_protoHandler.get(); }
  AudioReqHandler* getReqHandler() const { return m_reqHandler.get(); }
  AudioEventSignalTable* getEventSignals() const { return m_signals.get(); }
  AudioRttJitterStat* getRttJitterStat() const { return m_rttStat.get(); }
  /// Hands the link manager the request that starts or stops the big-channel choice of proxies.
  void startBigChannelSelection();

 private:
  void onRebind(const protocol::session::SessionEventRebind& rebind);
  void onJoined(const protocol::session::SessionEventJoined& joined);
  void fillRtt(protocol::session::RttProperty& block);
  void fillRttDetail(protocol::session::RttDetailProperty& block);
  void fillLink(protocol::session::LinkProperty& block);
  void fillVoice(protocol::session::VoiceProperty& block);
  void markFirstVoice(const char* what, uint32_t uid);
  uint32_t currentCodec() const;
  uint32_t framesPerPacket(uint32_t codec) const;
  void notifyLostFrame(uint32_t uid, const FramePacket& packet);

  // The workers, in the order in which they are made; they go in the order that the destructor states.
  std::atomic<protocol::audiosdk::IAudioEngine*> m_engine{nullptr};
  std::unique_ptr<AudioHandler> m_handler;
  std::unique_ptr<AudioChat> m_chat;
  std::unique_ptr<AudioDataQueue> m_queue;
  std::unique_ptr<VoxtraDataCenter> m_dataCenter;
  IProtoPacketPool* m_hostPool = nullptr;
  std::unique_ptr<AudioPacketPool> m_audioPool;
  std::unique_ptr<AudioLinkManager> m_linkManager;
  std::unique_ptr<AudioLinkQuery> m_linkQuery;
  std::unique_ptr<AudioLinkLoginHelper> m_loginHelper;
  std::unique_ptr<AudioProtoHandler> m_protoHandler;
  std::unique_ptr<AudioReqHandler> m_reqHandler;
  std::unique_ptr<AudioEventSignalTable> m_signals;
  std::unique_ptr<AudioRttJitterStat> m_rttStat;

  std::atomic<bool> m_firstVoice{true};
  os::Relaxed<bool> m_canSendVoice{true};
  os::Relaxed<bool> m_textMode{false};
  os::Relaxed<bool> m_videoPublishing{false};

  std::unique_ptr<ProtoTimer<Voxtra>> m_timer;
  bool m_timerPosted = false;  // The host's thread that joins.
  // Set once every worker exists; the engine's callbacks and the host's slots do nothing without it.
  std::atomic<bool> m_ready{false};

  // Guards the property blocks, which the host's queries and the timer both refill.
  std::mutex m_propertyLock;
  protocol::session::RttProperty m_rttProperty;
  protocol::session::RttDetailProperty m_rttDetailProperty;
  protocol::session::LinkProperty m_linkProperty;
  protocol::session::LinkRttProperty m_linkRttProperty;
  protocol::session::VoiceProperty m_voiceProperty;

  VideoPublisherList m_videoPublishers;

  protocol::audiosdk::IAudioSessionHost* m_host = nullptr;
  std::unique_ptr<ProtoUInfo> m_userInfo;
  VoxtraMgr* m_manager;
  std::unique_ptr<TaskGate> m_gate;
};
