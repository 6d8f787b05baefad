#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/fec/FecGeometry.h"

/// One matrix of a speaker's packets and parities on the receiving side, and the recovery within it.
///
/// A line that lacks exactly one packet while its parity is here gives that packet back, and a packet rebuilt so may
/// complete the crossing line, and so on. Each rebuilt packet is appended to the caller's list as a view of the
/// block's own copy, valid until the block is next changed.
class ReceiverFECBlock {
 public:
  using Rebuilt = std::vector<std::string_view>;

  ReceiverFECBlock(fec::FecGeometry geometry, uint32_t base);

  uint32_t base() const { return m_base; }
  /// Forgets the matrix, keeping the storage and the highest parity index seen.
  void reset(uint32_t base);
  /// The places before `position` held packets that the receiver may have had before it kept any: they are never
  /// rebuilt, since a packet rebuilt there could be one played already.
  void trustFrom(uint32_t position) { m_trustedFrom = position; }

  /// Takes the parity of the line of that kind whose last packet is `index`, and recovers what it can. True when a
  /// parity index between the highest seen and this one went missing.
  bool onFecData(fec::LineKind kind, uint32_t index, std::string_view parity, Rebuilt& rebuilt);
  /// Keeps the packet unless its place holds one already, and recovers what it can.
  void onData(uint32_t index, std::string_view packet, Rebuilt& rebuilt);

 private:
  /// Rebuilds along the line, then along each crossing line that the last rebuild completes.
  void recover(fec::LineKind kind, uint32_t line, Rebuilt& rebuilt);
  /// No position: what `rebuildLine` answers when it rebuilt nothing.
  static constexpr uint32_t kNoPosition = UINT32_MAX;
  /// The position rebuilt from the line's parity, if the line lacked exactly one packet; else `kNoPosition`. A plain
  /// number rather than an optional: most calls rebuild nothing, and that answer is then the cheapest to return.
  uint32_t rebuildLine(fec::LineKind kind, uint32_t line);

  std::vector<std::string>& parities(fec::LineKind kind) { return m_parities[kind == fec::LineKind::kRow ? 0 : 1]; }

  fec::FecGeometry m_geometry;
  uint32_t m_base;
  uint32_t m_highestParity = 0;
  uint32_t m_trustedFrom = 0;
  std::vector<std::string> m_packets;                  // By position; empty while missing.
  std::array<std::vector<std::string>, 2> m_parities;  // By line kind, then line; empty while missing.
};
