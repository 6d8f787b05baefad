#pragma once

#include <cstdint>
#include <string_view>

class AudioHandler;
class Voxtra;

/// Turns the own speaker's frames into voice packets by one of three strategies, chosen by the server, and numbers
/// them. The engine's thread.
class AudioSender {
 public:
  AudioSender(Voxtra* owner, AudioHandler* handler);
  ~AudioSender();

  void init();
  int onFrameArrive(uint32_t frameIndex, std::string_view frame, uint32_t codecType, uint8_t firstByte,
                    uint8_t criticality, uint8_t flagged);
  /// Only counts: whole packets from the engine are not sent.
  int onPacketArrive(std::string_view packet, uint32_t seq);
  void flush();
  /// The sequence jumps, so that the proxy tells the sub-channels' talks apart.
  void addSubChannelGap();
  void setCriticalFrameThreshold(uint8_t threshold);
};
