#pragma once

// How listeners ask for missed voice in batches, how the server tells a speaker which packets it has, and the
// parameters that switch batched resending on.

#include <array>
#include <cstdint>
#include <map>
#include <tuple>
#include <vector>

#include "platform/tav/Marshallable.h"
#include "protocol/Uri.h"

namespace protocol::session {

/// A run of packets, both ends included.
struct SeqSegment : tav::Record<SeqSegment> {
  uint32_t first = 0, last = 0;
  static auto fields(auto& self) { return std::tie(self.first, self.last); }
};

/// What one listener misses of one speaker.
struct PVoiceNakPerUser : tav::Record<PVoiceNakPerUser> {
  uint32_t lastSeq = 0;  ///< The newest packet the listener has of that speaker.
  std::vector<SeqSegment> segments;
  static auto fields(auto& self) { return std::tie(self.lastSeq, self.segments); }
};

/// A negative acknowledgement: the packets a listener misses, by speaker.
struct PVoiceNak : tav::Record<PVoiceNak> {
  static constexpr uint32_t kUri = sessionUri(106);
  uint32_t counter = 0;  ///< Counts the listener's NAKs.
  uint32_t ownUid = 0;
  std::map<uint32_t, PVoiceNakPerUser> users;
  std::array<uint32_t, 3> reserved{};
  static auto fields(auto& self) { return std::tie(self.counter, self.ownUid, self.users, self.reserved); }
};

/// The server has this speaker's packets up to `seq` and those in `segments`.
struct PVoiceSAck : tav::Record<PVoiceSAck> {
  static constexpr uint32_t kUri = sessionUri(105);
  uint32_t seq = 0;
  std::vector<SeqSegment> segments;
  static auto fields(auto& self) { return std::tie(self.seq, self.segments); }
};

/// Switches batched resending on or off, and paces it.
struct PMultiResendParams : tav::Record<PMultiResendParams> {
  static constexpr uint32_t kUri = sessionUri(14000);
  bool enable = false;
  bool upLinkDoubleCopy = false;  ///< Send each own packet twice.
  uint32_t jitterBufferLen = 0;   ///< ms
  uint32_t minResendInterval = 0;
  uint32_t minNoDataInterval = 0;
  static auto fields(auto& self) {
    return std::tie(self.enable, self.upLinkDoubleCopy, self.jitterBufferLen, self.minResendInterval,
                    self.minNoDataInterval);
  }
};

}  // namespace protocol::session
