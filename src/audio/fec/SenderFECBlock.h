#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "audio/fec/FecGeometry.h"

/// What one packet completed. A tag is the seq of the last packet of its line, 0 with an empty parity when that line
/// is not complete. The parities are views into the queue's block, valid until its next `add` or `setGeometry`.
struct FecParityOutput {
  uint32_t rowTag = 0;
  uint32_t colTag = 0;
  std::string_view rowParity;
  std::string_view colParity;
};

/// The parities of one matrix on the sending side. A completed line keeps its parity until the block is reset, so
/// adding one of its packets again gives the same parity again.
class SenderFECBlock {
 public:
  SenderFECBlock(fec::FecGeometry geometry, uint32_t base);

  uint32_t base() const { return m_base; }
  void reset(uint32_t base);
  /// `index` lies in this block's matrix. `packet` is the packet as a whole, URI in front.
  void add(uint32_t index, std::string_view packet, FecParityOutput& out);

 private:
  struct Element {
    std::string parity;
    uint32_t added = 0;  // One bit per member of the line, so a packet counts once.
  };

  std::vector<Element>& elements(fec::LineKind kind) { return m_lines[kind == fec::LineKind::kRow ? 0 : 1]; }

  fec::FecGeometry m_geometry;
  uint32_t m_base;
  std::array<std::vector<Element>, 2> m_lines;  // By line kind: rows, then columns.
};
