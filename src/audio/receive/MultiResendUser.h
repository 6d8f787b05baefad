#pragma once

#include <cstdint>
#include <vector>

#include "protocol/Resend.h"

namespace protocol::audiosdk {
class IAudioEngine;
}

/// What the multi-resend policy knows of one speaker: the newest packet, when it came, and the packets still missed,
/// oldest first.
struct MultiResendUser {
  /// The most missed packets kept; older ones are given up.
  static constexpr size_t kMaxPending = 100;

  struct Pending {
    uint32_t seq = 0;
    uint32_t frameSeq = 0;  ///< The last frame of the packet whose arrival showed the gap.
  };

  MultiResendUser(uint32_t seq, uint32_t now, bool splitIntoFrames);

  /// Adds `count` missed packets from `first` on, dropping the oldest beyond the limit.
  void addMissing(uint32_t first, uint32_t count, uint32_t frameSeq);
  /// A missed packet has come after all.
  void arrived(uint32_t seq);
  /// Gives up the oldest packets that the engine no longer wants, up to the first it still does.
  void dropUnwanted(protocol::audiosdk::IAudioEngine& engine, uint32_t uid);
  /// The runs of missed packets that were known already at the previous round; moves the mark on to the newest.
  std::vector<protocol::session::SeqSegment> takeRoundSegments();

  uint32_t lastSeq;
  uint32_t lastTime;       ///< When `lastSeq` came, in ms.
  uint32_t roundMark = 0;  ///< The newest missed packet at the previous round.
  bool quality;            ///< The speaker's packets come split into frames.
  std::vector<Pending> pending;
};
