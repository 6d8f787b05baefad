#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class IProtoPacket;
class Voxtra;

/// Round trips to the proxies and to the other speakers, measured with peer pings. The task thread writes; the
/// host's property queries read through a lock.
class AudioRttJitterStat {
 public:
  explicit AudioRttJitterStat(Voxtra* owner);
  ~AudioRttJitterStat();

  /// Sends both versions of the peer ping, at most so often.
  void sendP2pPing();
  void sendP2pPing2();
  void sendP2pPing3();
  void onP2pPing2(const IProtoPacket& packet);
  void onP2pPingV3(const IProtoPacket& packet);

  uint32_t getAvgRtt();
  uint32_t getMaxRtt();
  uint32_t getMinRtt();
  uint32_t getAvgSpeakerRtt();
  uint32_t getRttSampleCount();
  uint32_t getLastRtt();
  /// Newest first: (speaker, first-leg round trip).
  void getRttHistory(std::vector<std::pair<uint32_t, uint32_t>>& history);
  using TextPairs = std::vector<std::pair<std::string, std::string>>;
  void getRttMeasureRecords(TextPairs& records);
  void getMaxSpeakerRttDetail(TextPairs& legs);
  void reset();
};
