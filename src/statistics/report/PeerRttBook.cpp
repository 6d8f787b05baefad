/*
 * Keeps peer round trips in two sets: one sample for each accepted ping of the first form, and
 * per-leg records of the second form, one for each speaker and sequence number. Running sums
 * change together with the records, so averages need no scan. Writers and getters share one lock,
 * while the log throttle has its own, common to the whole process.
 */
#include "statistics/report/PeerRttBook.h"

#include <algorithm>
#include <array>
#include <numeric>
#include <set>

#include "foundation/AudioLogCtrl.h"
#include "platform/os/Mutex.h"
#include "platform/tamrin/ProtoHelper.h"

namespace {

// Shared by every channel of the process: the speaker RTT line is written every sixth time, or when the first leg
// moved by more than this.
constexpr uint32_t kLogEvery = 6;
constexpr uint32_t kLogJumpMs = 100;
os::Mutex g_logLock;
uint32_t g_logCalls = 0;
uint32_t g_lastLoggedLeg = 0;

void logSpeakerRtt(uint32_t uid, uint32_t firstLeg) {
  const std::lock_guard guard(g_logLock);
  const uint32_t calls = g_logCalls++;
  // Both comparisons add rather than subtract, so the unsigned values cannot drop below zero.
  // After a logged 300, legs from 200 to 400 stay quiet for five calls and the sixth is written;
  // 401 is written at once.
  if (calls % kLogEvery != 0 && firstLeg <= g_lastLoggedLeg + kLogJumpMs && firstLeg + kLogJumpMs >= g_lastLoggedLeg) {
    return;
  }
  ASDK_LOG("[audio] onP2pPingV3, speaker RTT for ", uid, " is ", firstLeg);
  g_lastLoggedLeg = firstLeg;
  g_logCalls = 1;
}

std::string decimal(uint64_t value) { return std::to_string(value); }

}  // namespace

void PeerRttBook::onPing2(const protocol::session::PP2pPing2& ping, uint32_t ownPid) {
  if (ping.pid != ownPid || ping.rtts.empty()) return;
  uint32_t rtt = 0;
  // The values of one ping make one sample: 30 and 45 are stored as 75.
  for (const uint32_t value : ping.rtts) rtt += value;
  const std::lock_guard guard(m_lock);
  m_rttSamples.push_back(rtt);
  m_rttSampleSum += rtt;
  m_minRtt = std::min(m_minRtt, rtt);
  m_maxRtt = std::max(m_maxRtt, rtt);
}

std::optional<uint32_t> PeerRttBook::onPing3(protocol::session::PP2pPing3 ping, uint32_t ownLeg) {
  if (ping.flag != protocol::session::PP2pPing3::kSent || ping.legs.empty()) return std::nullopt;
  // The own leg is filled in before the range check, so one above 15000 also rejects the ping, and
  // nothing of it is kept.
  ping.legs.back().rtt = ownLeg;
  SpeakerRtt entry;
  for (const protocol::session::MeasureValueType& leg : ping.legs) {
    if (leg.rtt > kMaxLegMs) {
      ASDK_LOG("[audio] onP2pPingV3, invalid rtt value = ", leg.rtt);
      return std::nullopt;
    }
    entry.rtt += leg.rtt;
    entry.legs.push_back(leg.rtt);
    entry.hops.push_back(leg.hopWord);
  }
  const uint32_t firstLeg = entry.legs.front();
  const uint32_t rtt = entry.rtt;
  const uint64_t key = (uint64_t{ping.uid} << 32) | ping.seq;
  {
    const std::lock_guard guard(m_lock);
    // The history takes each valid copy, even one turned down below as slower. The lock is
    // released before logSpeakerRtt takes its own, so the two are not held together.
    m_rttHistory.emplace_back(ping.uid, firstLeg);
    if (m_rttHistory.size() > kMaxHistory) m_rttHistory.pop_front();
  }
  logSpeakerRtt(ping.uid, firstLeg);
  const std::lock_guard guard(m_lock);
  const auto [found, isNew] = m_speakerRtts.try_emplace(key);
  // The same ping may come over both proxies: the faster copy counts.
  if (!isNew && found->second.rtt <= rtt) return std::nullopt;
  // A new entry still holds 0, so its full time is added; a copy of 90 after one of 120 lowers the
  // sum by 30.
  m_speakerRttSum = m_speakerRttSum - found->second.rtt + rtt;
  found->second = std::move(entry);
  m_lastRtt = rtt;
  return rtt;
}

uint32_t PeerRttBook::getAvgRtt() const {
  const std::lock_guard guard(m_lock);
  if (m_rttSamples.empty()) return 0;
  return static_cast<uint32_t>(m_rttSampleSum / m_rttSamples.size());
}

uint32_t PeerRttBook::getMaxRtt() const {
  const std::lock_guard guard(m_lock);
  return m_maxRtt;
}

uint32_t PeerRttBook::getMinRtt() const {
  const std::lock_guard guard(m_lock);
  // This is UINT32_MAX until a ping of the first form has given a sample.
  return m_minRtt;
}

uint32_t PeerRttBook::getAvgSpeakerRtt() const {
  const std::lock_guard guard(m_lock);
  if (m_speakerRtts.empty()) return 0;
  return static_cast<uint32_t>(m_speakerRttSum / m_speakerRtts.size());
}

uint32_t PeerRttBook::getRttSampleCount() const {
  const std::lock_guard guard(m_lock);
  return static_cast<uint32_t>(m_rttSamples.size());
}

uint32_t PeerRttBook::getLastRtt() const {
  const std::lock_guard guard(m_lock);
  return m_lastRtt;
}

void PeerRttBook::getRttHistory(std::vector<std::pair<uint32_t, uint32_t>>& history) const {
  const std::lock_guard guard(m_lock);
  history.assign(m_rttHistory.rbegin(), m_rttHistory.rend());
}

void PeerRttBook::getRttMeasureRecords(TextPairs& records) const {
  struct LegMeasure {
    std::set<uint32_t> hops;
    std::vector<uint32_t> legs;
  };
  // Which of the five positions each leg of a ping of two, three or four legs stands for: the first and the last
  // leg are the speakers' own; the ones between are the proxies'.
  static constexpr std::array<std::array<int, 4>, 5> kPositions{{
      {-1, -1, -1, -1},
      {-1, -1, -1, -1},
      {0, 4, -1, -1},
      {0, 3, 4, -1},
      {0, 1, 2, 4},
  }};
  std::array<LegMeasure, 5> measures;
  {
    const std::lock_guard guard(m_lock);
    for (const auto& [key, entry] : m_speakerRtts) {
      const size_t n = entry.legs.size();
      if (n < 2 || n > 4) continue;
      for (size_t i = 0; i < n; ++i) {
        // The row is the number of legs: in a ping of three, the middle leg goes to position 3.
        // The length check above keeps the first two rows and the -1 cells out of reach.
        LegMeasure& measure = measures[static_cast<size_t>(kPositions[n][i])];
        measure.hops.insert(static_cast<uint32_t>(entry.hops[i] >> 32));
        measure.legs.push_back(entry.legs[i]);
      }
    }
  }
  for (const LegMeasure& measure : measures) {
    const uint64_t sum = std::accumulate(measure.legs.begin(), measure.legs.end(), uint64_t{0});
    // A position that no leg fell on still gets its record, with a mean of 0, so five records are
    // appended each time.
    const uint64_t mean = measure.legs.empty() ? 0 : sum / measure.legs.size();
    records.emplace_back(decimal(measure.hops.size()), decimal(mean));
  }
}

void PeerRttBook::getMaxSpeakerRttDetail(TextPairs& legs) const {
  const std::lock_guard guard(m_lock);
  const SpeakerRtt* slowest = nullptr;
  uint32_t max = 0;
  for (const auto& [key, entry] : m_speakerRtts) {
    // The strict comparison keeps the first of equally slow pings in key order and passes over a
    // ping of 0. The pointer stays valid because the lock is held to the end.
    if (entry.rtt > max) {
      max = entry.rtt;
      slowest = &entry;
    }
  }
  if (slowest == nullptr) return;
  for (size_t i = 0; i < slowest->legs.size(); ++i) {
    legs.emplace_back(ProtoHelper::IPToString(static_cast<uint32_t>(slowest->hops[i] >> 32)),
                      decimal(slowest->legs[i]));
  }
}

void PeerRttBook::reset() {
  const std::lock_guard guard(m_lock);
  m_rttSamples.clear();
  // Each sum is zeroed together with its records, or later averages would still include the
  // forgotten pings.
  m_rttSampleSum = 0;
  m_speakerRtts.clear();
  m_speakerRttSum = 0;
}
