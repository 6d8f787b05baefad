#pragma once

#include <cstdint>

namespace protocol {

// A URI is a record's number with the kind of traffic in its low byte.

/// Carried on the session connection or the media links.
constexpr uint32_t sessionUri(uint32_t number) { return number << 8 | 2; }

/// A statistics report.
constexpr uint32_t statUri(uint32_t number) { return number << 8 | 13; }

/// Asks the signalling front server for proxies, or is its answer.
constexpr uint32_t frontUri(uint32_t number) { return number << 8 | 68; }

}  // namespace protocol
