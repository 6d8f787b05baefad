#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_map>

#include "audio/receive/ResendSeq.h"

/// Which whole packets each speaker has recently had handed to the engine, so that one arriving again (a resent copy
/// of a packet that parity already rebuilt, or a second copy of it) does not play twice. A resent copy counts as its
/// original. Per speaker it keeps the newest original and a mask of the 64 before it. A packet further back than that,
/// or one that comes after the speaker was quiet for a while, starts the speaker over: a speaker who joins again
/// numbers from 0, and no copy of a packet comes that late.
class HandedPackets {
 public:
  /// Past this many speakers, all are forgotten at once: memory stays bounded whatever uids arrive.
  static constexpr size_t kMaxSpeakers = 1024;
  static constexpr uint32_t kWindow = 64;
  /// Resent copies are asked for within a second of a gap and are of no use to a jitter buffer seconds later.
  static constexpr uint32_t kQuietMs = 3000;

  /// Whether `seq` of `uid`, arriving at `nowMs`, is new, and then remembers it.
  bool take(uint32_t uid, uint32_t seq, uint32_t nowMs) {
    const uint32_t original = resendseq::original(seq);
    auto found = m_speakers.find(uid);
    if (found == m_speakers.end()) {
      if (m_speakers.size() >= kMaxSpeakers) m_speakers.clear();
      m_speakers.emplace(uid, Speaker{original, 0, nowMs});
      return true;
    }
    Speaker& speaker = found->second;
    const uint32_t quietMs = nowMs - speaker.lastMs;
    speaker.lastMs = nowMs;
    if (quietMs > kQuietMs) {
      speaker = Speaker{original, 0, nowMs};
      return true;
    }
    const auto ahead = static_cast<int32_t>(original - speaker.newest);
    if (ahead > 0) {
      const auto steps = static_cast<uint32_t>(ahead) / resendseq::kStep;
      speaker.before = steps >= kWindow ? 0 : (speaker.before << steps);
      if (steps <= kWindow) speaker.before |= uint64_t{1} << (steps - 1);
      speaker.newest = original;
      return true;
    }
    if (ahead == 0) return false;
    const uint32_t behind = static_cast<uint32_t>(-static_cast<int64_t>(ahead)) / resendseq::kStep;
    if (behind > kWindow) {
      speaker = Speaker{original, 0, nowMs};
      return true;
    }
    const uint64_t bit = uint64_t{1} << (behind - 1);
    if ((speaker.before & bit) != 0) return false;
    speaker.before |= bit;
    return true;
  }

 private:
  struct Speaker {
    uint32_t newest;
    uint64_t before;  ///< Bit n: the original n + 1 steps before the newest was handed over.
    uint32_t lastMs;  ///< When the speaker's last packet came.
  };
  std::unordered_map<uint32_t, Speaker> m_speakers;
};
