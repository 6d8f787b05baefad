#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "audiosdk/IAudioEngine.h"
#include "rig/Call.h"
#include "rig/ManualClock.h"

namespace bench {

/// An engine that only takes note: the frames handed to it, in order, and the notifier that plays them. It does no
/// work of its own, so that a case measures the channel alone.
class SinkEngine final : public protocol::audiosdk::IAudioEngine {
 public:
  int addVoiceFrame(uint32_t uid, uint32_t pid, uint32_t frameSeq, std::string_view frame, uint32_t time,
                    uint8_t firstByte, uint32_t codecType, uint8_t flagged) override;
  int addVoicePacket(uint32_t uid, uint32_t pid, uint32_t seq, std::string_view payload, uint32_t codecType,
                     uint32_t time) override;
  void onUserStopped(uint32_t /*uid*/) override {}
  void setPacketNotifyer(protocol::session::IPacketNotifyer* /*notifyer*/) override {}
  void setVoicePullNotifyer(protocol::session::IVoicePullNotifyer* notifyer) override { m_notifyer = notifyer; }
  int checkPacket(uint32_t /*uid*/, uint32_t /*seq*/) override { return 0; }
  uint32_t getCurJitterTime(uint32_t /*uid*/) override { return 0; }
  void setJitterLength(int32_t /*lengthMs*/) override {}
  void getOwnUserInfo(protocol::session::UserInfoBlock& /*info*/) override {}
  void getUserInfo(uint32_t /*uid*/, protocol::session::UserInfoBlock& /*info*/) override {}
  int checkFrame(uint32_t /*uid*/, uint32_t /*frameSeq*/) override { return 0; }
  void setLowBitRateLevel(uint32_t /*level*/) override {}

  protocol::session::IVoicePullNotifyer* notifyer() const { return m_notifyer; }
  uint64_t framesTaken() const { return m_framesTaken; }
  /// The numbers of the frames taken and not yet played, oldest first.
  std::deque<uint32_t>& unplayed() { return m_unplayed; }

 private:
  protocol::session::IVoicePullNotifyer* m_notifyer = nullptr;
  uint64_t m_framesTaken = 0;
  std::deque<uint32_t> m_unplayed;
};

/// One user's client with a sink engine.
struct Client : rig::CallClient {
  Client(uint32_t sid, uint32_t uid, uint32_t pid);
  // The channel goes before the engine that it calls.
  ~Client() { release(); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  SinkEngine engine;
};

/// A live call in one process, on the manual clock and the in-memory network: a speaker and a listener in one
/// sub-channel, logged in to two of the rig's proxies that share a hub. Packets carry four frames of 40 bytes,
/// continuous framing, with 2 x 2 parity up and down.
class LiveCall {
 public:
  static constexpr uint32_t kCodec = 2, kFrameSize = 40, kFramesPerPacket = 4, kFrameMs = 20;
  static constexpr uint32_t kSpeakerUid = 92001, kListenerUid = 92002;

  LiveCall();
  ~LiveCall();
  LiveCall(const LiveCall&) = delete;
  LiveCall& operator=(const LiveCall&) = delete;

  /// Hands the speaker's next frame to its channel; the frame's bytes are made once, beforehand.
  void speak();
  /// Runs what is due now: the channels' tasks and the network's deliveries.
  void settle() { clock.settle(); }

  /// Every datagram that the speaker's channel hands to the network is counted and dropped from now on.
  void swallowSpeakerDatagrams();
  /// The speaker says `packets` packets' worth of frames, and the down-link datagrams that the listener would have
  /// had of them are kept instead: one group for each voice packet, with the parity that follows it.
  void capturePackets(uint32_t packets);
  /// Delivers the next captured group to the listener's socket, as the network hands over what its proxy sent, and
  /// lets a packet's time pass, running what falls due; false when none is left.
  bool replayNextGroup();
  size_t groupsLeft() const { return m_groups.size() - m_nextGroup; }
  void forgetReplayed();

  uint64_t swallowedDatagrams() const { return m_swallowed; }
  uint64_t swallowedBytes() const { return m_swallowedBytes; }
  Client& listener() { return *m_listener; }

  rig::Call call;
  rig::ManualClock& clock = call.clock;

 private:
  /// Each datagram with the address of the proxy that sends it.
  struct Group {
    std::vector<std::pair<os::Endpoint, std::string>> datagrams;
  };

  /// Where the listener's link receives datagrams.
  os::Endpoint listenerEndpoint() const;
  std::string m_frame;
  uint32_t m_nextFrame = 1;

  std::unique_ptr<Client> m_speaker, m_listener;
  os::Endpoint m_listenerEndpoint;

  uint64_t m_swallowed = 0, m_swallowedBytes = 0;
  std::deque<Group> m_groups;
  size_t m_nextGroup = 0;
};

}  // namespace bench
