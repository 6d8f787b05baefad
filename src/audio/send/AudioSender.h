#pragma once

#include <cstdint>
#include <mutex>
#include <string_view>
#include <vector>

#include "audio/send/FrameSender.h"
#include "audio/send/ISenderChannel.h"
#include "audiosdk/SessRequest.h"

class AudioHandler;
class Voxtra;

struct MediaProtoTracking;

/// Turns the own speaker's frames into voice packets by one of three strategies, chosen by the server, and numbers
/// them; while the host publishes video it also hands each own frame back to the host.
///
/// Threads: frames and whole packets come on the engine's thread, which may hold its own locks, so nothing here takes
/// the handler's lock. `flush` comes from the stop path and `addSubChannelGap` from the task thread; the sender's one
/// lock keeps them apart. The frames handed back go to the host on the task thread.
class AudioSender final : private ISenderChannel {
 public:
  /// Both must outlive the sender.
  AudioSender(Voxtra* owner, AudioHandler* handler);
  AudioSender(const AudioSender&) = delete;
  AudioSender& operator=(const AudioSender&) = delete;
  ~AudioSender() override;

  /// After the statistics manager's `init`: takes the tracking block that counts the encoder's frames.
  void init();
  int onFrameArrive(uint32_t frameIndex, std::string_view frame, uint32_t codecType, uint8_t firstByte,
                    uint8_t criticality, uint8_t flagged);
  /// Only counts: whole packets from the engine are not sent.
  int onPacketArrive(std::string_view packet, uint32_t seq);
  void flush();
  /// The sequence jumps, so that the proxy tells the sub-channels' talks apart.
  void addSubChannelGap();
  void setCriticalFrameThreshold(uint8_t threshold);

 private:
  // ISenderChannel, over the handler and the session object.
  uint32_t ftmMode() override;
  uint32_t framesPerPacket(uint32_t codec) override;
  uint32_t frameHeaderLen(uint32_t codec) override;
  bool writeFrameHeader(std::span<uint8_t> out, uint32_t codec, uint32_t frameLen) override;
  uint32_t lbrOffset() override;
  bool packData() override;
  void pushVoice(const protocol::session::VoiceChat& voice, uint32_t seq) override;
  void pushQualityVoice(const protocol::session::VoiceChatEx& voice, uint32_t seq) override;
  void onFramesPacked(uint32_t flaggedCount, uint32_t normalCount) override;
  void countEncodedFrame() override;
  void loopBackFrame(uint32_t frameIndex, std::string_view frame, uint32_t codecType, uint8_t firstByte) override;

  /// The task thread: hands the frames kept for the video path to the host.
  void sendVideoVoices();

  Voxtra* m_owner;
  AudioHandler* m_handler;
  MediaProtoTracking* m_tracking = nullptr;
  FrameSender m_frames;
  // Guards the frames on their way to the video path: the engine's thread appends, the task thread drains.
  std::mutex m_videoLock;
  std::vector<protocol::session::SessRequestVideoVoice> m_videoVoices;
};
