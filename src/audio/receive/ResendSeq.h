#pragma once

#include <cstdint>

// Sequence arithmetic shared by the resend policies and the receive path.
//
// A speaker numbers its packets in steps of 2 and marks a resent copy with the odd number after the original. For
// gaps, only the even numbers count: an odd number stands for the packet before it, or a resent copy would look like
// a gap of half a packet and the counts below would underflow.
namespace resendseq {

inline constexpr uint32_t kStep = 2;

/// Whether the packet is a resent copy rather than the original.
constexpr bool isCopy(uint32_t seq) { return (seq & 1) != 0; }

/// The original's number for a resent copy; even numbers stay.
constexpr uint32_t original(uint32_t seq) { return seq & ~1u; }

/// How many packets lie strictly between two originals, `last` < `seq`.
constexpr uint32_t missingBetween(uint32_t last, uint32_t seq) { return (seq - last) / kStep - 1; }

/// How many packets a segment of originals covers, both ends included.
constexpr uint32_t segmentCount(uint32_t first, uint32_t last) { return (last - first) / kStep + 1; }

}  // namespace resendseq
