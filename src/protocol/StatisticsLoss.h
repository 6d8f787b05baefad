#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "platform/os/Relaxed.h"
#include "platform/tav/Marshallable.h"
#include "protocol/Uri.h"

// The fifteen-minute reports of the packet-loss statistics.

namespace protocol::session {

/// Loss runs of packets and frames, and the peers' round-trip times, as flat lists of words.
struct PPkgLossDistr2 : tav::Record<PPkgLossDistr2> {
  static constexpr uint32_t kUri = statUri(613);
  uint32_t uid = 0, sid = 0, ispType = 0;
  uint32_t audioClipCount = 0;
  std::string version;
  // Per snapshot: speakers, then per speaker uid, total, lost, lost after a play, codec, 0, runs, run pairs.
  std::vector<uint32_t> frameLossDistr, packetLossDistr;
  /// Per speaker: uid, groups, then per group of six samples the mean RTT and the mean jitter time.
  std::vector<uint32_t> rttJitterAvg;
  uint8_t otherVideoPublisher = 0;

  static auto fields(auto& self) {
    return std::tie(self.uid, self.sid, self.ispType, self.audioClipCount, self.version, self.frameLossDistr,
                    self.packetLossDistr, self.rttJitterAvg, self.otherVideoPublisher);
  }
};

/// Losses of the traced minutes, and those whose packet came after all.
struct PPkgLossStat3 : tav::Record<PPkgLossStat3> {
  static constexpr uint32_t kUri = statUri(600);
  /// Per late loss: speaker, sequence number or frame index, how late in ms, jitter time.
  std::vector<uint32_t> lateLossDetail;
  uint32_t uid = 0, sid = 0;
  uint32_t totalCount = 0, lostCount = 0, lateCount = 0;
  std::string version;

  static auto fields(auto& self) {
    return std::tie(self.lateLossDetail, self.uid, self.sid, self.totalCount, self.lostCount, self.lateCount,
                    self.version);
  }
};

/// The same counted in frames.
struct PPkgLossStat3_frame : PPkgLossStat3 {
  static constexpr uint32_t kUri = statUri(601);
};

/// Parity sent, received and used. The loss totals came with record version 2.
struct PPkgFecStat : tav::Marshallable {
  static constexpr uint32_t kUri = statUri(605);
  uint8_t recordVersion = 2;
  uint32_t uid = 0, sid = 0;
  uint32_t fecRecvCount = 0;
  os::Relaxed<uint32_t> fecSentCount;  ///< Counted on the sender thread.
  uint32_t fecSkipCount = 0, fecRecoveredCount = 0;
  uint32_t reserved = 0;
  uint32_t totalCount = 0, lostCount = 0;

  void marshal(tav::Pack& pack) const override;
  void unmarshal(const tav::Unpack& unpack) override;
};

/// Frames sent, received and played at the low bit rate and at the normal one.
struct PFrameLBRStat : tav::Record<PFrameLBRStat> {
  static constexpr uint32_t kUri = statUri(606);
  uint8_t recordVersion = 1;
  uint32_t uid = 0, sid = 0;
  uint32_t sendLBR = 0, sendNormal = 0, recvLBR = 0, recvNormal = 0, playLBR = 0, playNormal = 0;

  static auto fields(auto& self) {
    return std::tie(self.recordVersion, self.uid, self.sid, self.sendLBR, self.sendNormal, self.recvLBR,
                    self.recvNormal, self.playLBR, self.playNormal);
  }
};

}  // namespace protocol::session
