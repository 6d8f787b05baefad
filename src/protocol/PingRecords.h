#pragma once

#include <cstdint>
#include <tuple>
#include <vector>

#include "platform/tav/Marshallable.h"
#include "protocol/Uri.h"

// Pings between speakers of a channel, relayed by the media proxies, by which the round-trip times to other
// speakers are measured.

namespace protocol::session {

/// The first form: the sender's RTTs, summed by whoever answers.
struct PP2pPing2 : tav::Marshallable {
  static constexpr uint32_t kUri = sessionUri(159);
  uint32_t pid = 0;  ///< The sender's sub-channel.
  std::vector<uint32_t> rtts;
  /// Every sender sets it; older senders leave it off, and then it reads as false.
  bool flag = true;

  void marshal(tav::Pack& pack) const override;
  void unmarshal(const tav::Unpack& unpack) override;
};

/// One leg of a ping's way.
struct MeasureValueType : tav::Record<MeasureValueType> {
  /// The hop's address, in network order, in the high 32 bits; a sender writes 0.
  uint64_t hopWord = 0;
  uint32_t rtt = 0;  ///< Milliseconds.

  uint32_t hopIp() const { return static_cast<uint32_t>(hopWord >> 32); }

  static auto fields(auto& self) { return std::tie(self.hopWord, self.rtt); }
};

/// The second form: numbered per sender, with the RTT of each leg.
struct PP2pPing3 : tav::Record<PP2pPing3> {
  static constexpr uint32_t kUri = sessionUri(161);
  static constexpr uint8_t kSent = 1;
  uint32_t pid = 0;  ///< The sender's sub-channel.
  uint32_t uid = 0;
  uint32_t seq = 0;
  uint8_t flag = kSent;  ///< A ping with another value is no ping of ours.
  std::vector<MeasureValueType> legs;

  static auto fields(auto& self) { return std::tie(self.pid, self.uid, self.seq, self.flag, self.legs); }
};

}  // namespace protocol::session
