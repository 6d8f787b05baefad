/*
 * Folds each packet into the parity of its row and its column, and gives a parity out once all
 * members of that line are in. A bit mask per line tells which members were added.
 */
#include "audio/fec/SenderFECBlock.h"

#include <bit>

#include "audio/fec/FecParity.h"

using fec::LineKind;

SenderFECBlock::SenderFECBlock(fec::FecGeometry geometry, uint32_t base) : m_geometry(geometry), m_base(base) {
  elements(LineKind::kRow).resize(geometry.rows);
  elements(LineKind::kColumn).resize(geometry.cols);
}

void SenderFECBlock::reset(uint32_t base) {
  m_base = base;
  for (auto& lines : m_lines) {
    for (Element& element : lines) {
      element.parity.clear();
      element.added = 0;
    }
  }
}

void SenderFECBlock::add(uint32_t index, std::string_view packet, FecParityOutput& out) {
  const uint32_t position = index - m_base;
  for (const LineKind kind : {LineKind::kRow, LineKind::kColumn}) {
    if (!m_geometry.protects(kind)) continue;
    const uint32_t line = m_geometry.lineOf(kind, position);
    Element& element = elements(kind)[line];
    const uint32_t bit = 1u << m_geometry.memberOf(kind, position);
    // XORing the same packet in twice would cancel it out of the parity, so a repeat skips this
    // step.
    if ((element.added & bit) == 0) {
      fec::addMember(element.parity, packet);
      element.added |= bit;
    }
    if (static_cast<uint32_t>(std::popcount(element.added)) != m_geometry.length(kind)) continue;
    // In a 3 x 4 matrix with base 12, row 1 ends at position 7, so index 19 and tag 38.
    const uint32_t tag = fec::seqOf(m_base + m_geometry.lastPosition(kind, line));
    if (kind == LineKind::kRow) {
      out.rowTag = tag;
      out.rowParity = element.parity;
    } else {
      out.colTag = tag;
      out.colParity = element.parity;
    }
  }
}
