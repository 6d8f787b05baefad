#pragma once

#include <cstdint>

#include "protocol/Voice.h"

namespace fec {

/// A parity covers one line of the matrix: a row or a column. The values are those of the parity record.
using LineKind = protocol::session::PVoiceFecData::Kind;

constexpr LineKind otherKind(LineKind kind) { return kind == LineKind::kRow ? LineKind::kColumn : LineKind::kRow; }

/// Packets travel with even sequence numbers; the matrix counts them by half.
constexpr uint32_t indexOf(uint32_t seq) { return seq >> 1; }
constexpr uint32_t seqOf(uint32_t index) { return index << 1; }

/// The shape of a parity matrix: `rows` x `cols` consecutive packet indices, filled row by row.
///
/// Positions count from the matrix's first index. A row is protected only when it has two members or more, and so is
/// a column: with one member the parity would be the packet itself.
struct FecGeometry {
  uint16_t rows = 0;
  uint16_t cols = 0;

  bool operator==(const FecGeometry&) const = default;

  /// Sides travel in three bits, so a larger one could not be told to a receiver.
  bool active() const {
    constexpr uint32_t kMaxSide = protocol::session::PVoiceFecData::kMaxSide;
    return rows > 0 && cols > 0 && rows <= kMaxSide && cols <= kMaxSide;
  }
  uint32_t cells() const { return uint32_t{rows} * cols; }
  /// The first index of the matrix that holds `index`. Only for an active geometry.
  uint32_t baseOf(uint32_t index) const { return index - index % cells(); }

  uint32_t length(LineKind kind) const { return kind == LineKind::kRow ? cols : rows; }
  bool protects(LineKind kind) const { return length(kind) > 1; }
  /// The line of that kind through `position`.
  uint32_t lineOf(LineKind kind, uint32_t position) const {
    return kind == LineKind::kRow ? position / cols : position % cols;
  }
  /// Where the `member`th packet of a line sits.
  uint32_t position(LineKind kind, uint32_t line, uint32_t member) const {
    return kind == LineKind::kRow ? line * cols + member : member * cols + line;
  }
  /// Which member of its line of that kind `position` is.
  uint32_t memberOf(LineKind kind, uint32_t position) const {
    return kind == LineKind::kRow ? position % cols : position / cols;
  }
  /// A parity is tagged with the last packet of its line.
  uint32_t lastPosition(LineKind kind, uint32_t line) const { return position(kind, line, length(kind) - 1); }
};

}  // namespace fec
