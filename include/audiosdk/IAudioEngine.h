#pragma once

#include <cstdint>
#include <string_view>

#include "audiosdk/UserInfoBlock.h"

namespace protocol::session {
class IPacketNotifyer;
class IVoicePullNotifyer;
}  // namespace protocol::session

namespace protocol::audiosdk {

/// The host's audio engine: it decodes and plays what the module receives. The module calls it from the thread that
/// delivers packets, from the host's task thread and from the host's own calls, possibly with the module's voice
/// locks held; so the engine must not call into the channel from inside these calls, except where a call of the
/// channel says it may. Bytes are valid during the call only.
class IAudioEngine {
 public:
  /// One frame of a packet that was split.
  virtual int addVoiceFrame(uint32_t uid, uint32_t pid, uint32_t frameSeq, std::string_view frame, uint32_t time,
                            uint8_t firstByte, uint32_t codecType, uint8_t flagged) = 0;

  /// A packet taken whole.
  virtual int addVoicePacket(uint32_t uid, uint32_t pid, uint32_t seq, std::string_view payload, uint32_t codecType,
                             uint32_t time) = 0;

  virtual void reserved2() {}

  /// The user has stopped talking.
  virtual void onUserStopped(uint32_t uid) = 0;

  /// The channel's notifiers, valid until the channel hands over another engine or is destroyed: the engine must stop
  /// calling them by then.
  virtual void setPacketNotifyer(protocol::session::IPacketNotifyer* notifyer) = 0;
  virtual void setVoicePullNotifyer(protocol::session::IVoicePullNotifyer* notifyer) = 0;

  /// Whether the engine still wants this packet of a user who sends whole packets: non-zero while it lacks the packet
  /// and could still play it, 0 once it has it or it comes too late to play. Under batched resends the module keeps
  /// asking the server for a missing packet only while this answers non-zero, so an engine that answers 0 for a
  /// packet it never got gives up that packet at once. The module also asks it of every packet just before handing
  /// the packet over, and keeps the low 16 bits of the answer in its receive statistics.
  virtual int checkPacket(uint32_t uid, uint32_t seq) = 0;

  /// Milliseconds of this user's voice that the engine holds.
  virtual uint32_t getCurJitterTime(uint32_t uid) = 0;

  virtual void reserved8() {}
  virtual void reserved9() {}

  /// -1 leaves the length to the engine.
  virtual void setJitterLength(int32_t lengthMs) = 0;

  virtual void getOwnUserInfo(protocol::session::UserInfoBlock& info) = 0;
  virtual void getUserInfo(uint32_t uid, protocol::session::UserInfoBlock& info) = 0;

  /// The same question for a user whose packets come split into frames: non-zero while the engine could still play
  /// the frames up to `frameSeq`, 0 once its playout has passed `frameSeq`. Under batched resends the module does not
  /// know the numbers of a missing packet's frames: it asks with the last frame of the packet that came after the
  /// missing one, and keeps asking the server for the missing packet only while this answers non-zero. The module
  /// also asks it of every frame just before handing the frame over, and keeps the low 16 bits of the answer in its
  /// receive statistics.
  virtual int checkFrame(uint32_t uid, uint32_t frameSeq) = 0;

  virtual void setLowBitRateLevel(uint32_t level) = 0;

 protected:
  ~IAudioEngine() = default;
};

}  // namespace protocol::audiosdk
