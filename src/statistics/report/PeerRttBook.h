#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "protocol/PingRecords.h"

/// The round trips to the other speakers that peer pings measured: the samples of the first form, the legs of the
/// second per speaker and ping, and a short history. It does no sending; its owner hands it what arrived.
///
/// Threads: the task thread writes; the host's property queries read. One lock guards everything.
class PeerRttBook {
 public:
  static constexpr size_t kMaxHistory = 100;
  /// A leg slower than this is no measurement.
  static constexpr uint32_t kMaxLegMs = 15000;

  /// One ping of one speaker, by the legs it took.
  struct SpeakerRtt {
    uint32_t rtt = 0;  ///< The legs summed.
    std::vector<uint32_t> legs;
    std::vector<uint64_t> hops;
  };
  using TextPairs = std::vector<std::pair<std::string, std::string>>;

  /// A reply of the first form; ignored unless it comes from `ownPid` and carries values.
  void onPing2(const protocol::session::PP2pPing2& ping, uint32_t ownPid);
  /// A ping of the second form, whose last leg becomes `ownLeg`. Answers the new round trip when it is the fastest
  /// copy of that ping so far, which is then the last RTT.
  std::optional<uint32_t> onPing3(protocol::session::PP2pPing3 ping, uint32_t ownLeg);

  uint32_t getAvgRtt() const;
  uint32_t getMaxRtt() const;
  uint32_t getMinRtt() const;
  uint32_t getAvgSpeakerRtt() const;
  uint32_t getRttSampleCount() const;
  uint32_t getLastRtt() const;
  /// Newest first: (speaker, first leg).
  void getRttHistory(std::vector<std::pair<uint32_t, uint32_t>>& history) const;
  /// Per leg position, the distinct hops and the mean leg.
  void getRttMeasureRecords(TextPairs& records) const;
  /// The legs of the slowest ping, by hop address.
  void getMaxSpeakerRttDetail(TextPairs& legs) const;
  /// Forgets the samples and the speakers' pings; the extremes, the last RTT and the history stay.
  void reset();

 private:
  // Guards everything below.
  mutable std::mutex m_lock;
  uint32_t m_minRtt = UINT32_MAX;
  uint32_t m_maxRtt = 0;
  uint32_t m_lastRtt = 0;
  std::vector<uint32_t> m_rttSamples;
  uint64_t m_rttSampleSum = 0;
  /// Speaker uid in the high half, ping sequence number in the low.
  std::map<uint64_t, SpeakerRtt> m_speakerRtts;
  /// The sum of their round trips, kept as they change: the averages are read every refresh, and the pings pile up
  /// until the host resets them.
  uint64_t m_speakerRttSum = 0;
  std::deque<std::pair<uint32_t, uint32_t>> m_rttHistory;
};
