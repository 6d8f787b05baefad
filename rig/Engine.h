#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "audiosdk/IAudioEngine.h"
#include "audiosdk/IJitterBufferListener.h"
#include "platform/os/RecursiveMutex.h"

namespace protocol::audiosdk {
class IVoxtra;
}
namespace protocol::session {
class IJitterBuffer;
class IVoicePullNotifyer;
}  // namespace protocol::session

namespace rig {

/// The content of a numbered test frame, so that a listener can tell a frame that arrived intact.
std::string frameBytes(uint32_t speaker, uint32_t frameNumber, uint32_t size);

/// What a listener's engine saw of one speaker.
struct SpeakerPlayout {
  uint32_t played = 0, corrupt = 0, outOfOrder = 0, lost = 0;
  uint32_t lastFrame = 0;
  uint32_t packets = 0;  ///< Whole packets taken, whose frames count in `played` at once.
  uint32_t stops = 0;    ///< Times the channel said that the speaker stopped.
};

/// Whether `frame` is intact test-frame content: what `frameBytes` makes from the numbers at its front.
bool isIntactFrame(std::string_view frame);

/// Hears what becomes of each frame, for figures that the engine itself does not keep. Called with the engine's
/// lock held, on the thread that speaks, delivers or plays: keep it short and do not call the engine back.
class IFrameWatch {
 public:
  /// The engine's own frame `frame`, spoken by `speaker` (the engine's uid), just before it goes to the channel.
  virtual void onSpoken(uint32_t speaker, uint32_t frame) = 0;
  /// A frame of `speaker` at the engine, from the packet stamped `packetTime`.
  virtual void onArrived(uint32_t speaker, uint32_t frame, uint32_t packetTime) = 0;
  /// A frame of `speaker` played, from its buffer or at once with its whole packet, and whether it was intact and in
  /// order.
  virtual void onPlayed(uint32_t speaker, uint32_t frame, bool good) = 0;

 protected:
  ~IFrameWatch() = default;
};

/// An audio engine that makes no sound: it speaks numbered frames into its channel, plays each speaker through a
/// jitter buffer of the channel's making, reports played and lost frames back through the pull notifier, and checks
/// every frame's bytes.
class Engine final : public protocol::audiosdk::IAudioEngine {
 public:
  /// `ownUid` goes into the frames it speaks, so that listeners can tell whose they are.
  explicit Engine(protocol::audiosdk::IVoxtra& channel, uint32_t ownUid = 0);
  ~Engine();

  /// Sends the next numbered frame of the own voice.
  void speak(uint32_t codec, uint32_t frameSize);
  /// One playout tick of every speaker's buffer.
  void play();

  SpeakerPlayout playout(uint32_t speaker) const;
  /// Null for none; the watch must outlive the engine's calls.
  void setWatch(IFrameWatch* watch);

  int addVoiceFrame(uint32_t uid, uint32_t pid, uint32_t frameSeq, std::string_view frame, uint32_t time,
                    uint8_t firstByte, uint32_t codecType, uint8_t flagged) override;
  int addVoicePacket(uint32_t uid, uint32_t pid, uint32_t seq, std::string_view payload, uint32_t codecType,
                     uint32_t time) override;
  void onUserStopped(uint32_t uid) override;
  void setPacketNotifyer(protocol::session::IPacketNotifyer* notifyer) override;
  void setVoicePullNotifyer(protocol::session::IVoicePullNotifyer* notifyer) override;
  int checkPacket(uint32_t uid, uint32_t seq) override;
  uint32_t getCurJitterTime(uint32_t uid) override;
  void setJitterLength(int32_t lengthMs) override;
  void getOwnUserInfo(protocol::session::UserInfoBlock& info) override;
  void getUserInfo(uint32_t uid, protocol::session::UserInfoBlock& info) override;
  int checkFrame(uint32_t uid, uint32_t frameSeq) override;
  void setLowBitRateLevel(uint32_t level) override;

 private:
  struct Speaker;

  Speaker& speaker(uint32_t uid);

  protocol::audiosdk::IVoxtra& m_channel;
  uint32_t m_ownUid;
  // Guards everything below: the delivering thread fills the speakers, the playout drains them, and the channel's
  // calls of the notifiers and of the buffers' listeners come in with it held.
  // Recursive: the channel calls back into the engine (jitter times, arrivals) from inside the notifiers.
  mutable os::RecursiveMutex m_lock;
  protocol::session::IVoicePullNotifyer* m_notifyer = nullptr;
  std::map<uint32_t, std::unique_ptr<Speaker>> m_speakers;
  IFrameWatch* m_watch = nullptr;
  uint32_t m_nextFrame = 1;
  int32_t m_jitterLength = -1;
  uint32_t m_lowBitRateLevel = 0;
};

}  // namespace rig
