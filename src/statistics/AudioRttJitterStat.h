#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "foundation/AudioEventMessage.h"
#include "platform/os/Relaxed.h"
#include "statistics/report/PeerRttBook.h"

class IProtoPacket;
class Voxtra;

/// Round trips to the other speakers, measured with peer pings that the proxies relay. The task thread sends and
/// takes the replies; the host's property queries read through the book's lock.
class AudioRttJitterStat {
 public:
  /// Pings closer together than this are not sent.
  static constexpr uint32_t kMinSendIntervalMs = 3001;

  /// The owner outlives this.
  explicit AudioRttJitterStat(Voxtra* owner);
  ~AudioRttJitterStat();

  /// Sends both versions of the peer ping, at most so often.
  void sendP2pPing();
  void sendP2pPing2();
  void sendP2pPing3();
  /// Both throw tav::UnpackError, having changed nothing, for a record that cannot be read.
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
  using TextPairs = PeerRttBook::TextPairs;
  void getRttMeasureRecords(TextPairs& records);
  void getMaxSpeakerRttDetail(TextPairs& legs);
  void reset();

 private:
  Voxtra* m_pVoxtra;
  os::Relaxed<uint32_t> m_ping3Seq;
  os::Relaxed<uint32_t> m_lastSendTime;
  PeerRttBook m_book;
  AudioEventMessage_RttJitterCal m_rttJitterMsg;
};
