/*
 * Keeps one matrix of packets and parities and fills a line's single gap from the rest of the
 * line. An arriving packet or parity is stored first; recover then works on the lines it touches,
 * switching between row and column after each rebuild. An empty string marks a missing place
 * throughout, so a rebuilt packet counts as present for every later line.
 */
#include "audio/fec/ReceiverFECBlock.h"

#include "audio/fec/FecParity.h"
#include "foundation/LogRecord.h"

using fec::LineKind;

namespace {

// A parity is a length field and at least one byte.
constexpr size_t kMinParity = 3;

}  // namespace

ReceiverFECBlock::ReceiverFECBlock(fec::FecGeometry geometry, uint32_t base)
    : m_geometry(geometry), m_base(base), m_packets(geometry.cells()) {
  parities(LineKind::kRow).resize(geometry.rows);
  parities(LineKind::kColumn).resize(geometry.cols);
}

void ReceiverFECBlock::reset(uint32_t base) {
  m_base = base;
  for (std::string& packet : m_packets) packet.clear();
  for (auto& lines : m_parities) {
    for (std::string& parity : lines) parity.clear();
  }
}

bool ReceiverFECBlock::onFecData(LineKind kind, uint32_t index, std::string_view parity, Rebuilt& rebuilt) {
  if (parity.size() < kMinParity) {
    LOG_RECORD("ReceiverFECBlock::onFecData") << "[ReceiverFECBlock::onFecData] FEC data is too small.";
    return false;
  }
  const bool skip = m_highestParity != 0 && m_highestParity < index - 1;
  if (index > m_highestParity) m_highestParity = index;
  // A line of one member has no use for a parity, so it is not stored, though its index has
  // already moved m_highestParity.
  if (m_geometry.protects(kind)) {
    const uint32_t line = m_geometry.lineOf(kind, index - m_base);
    parities(kind)[line].assign(parity);
    recover(kind, line, rebuilt);
  }
  return skip;
}

void ReceiverFECBlock::onData(uint32_t index, std::string_view packet, Rebuilt& rebuilt) {
  const uint32_t position = index - m_base;
  std::string& kept = m_packets[position];
  if (kept.empty()) kept.assign(packet);
  for (const LineKind kind : {LineKind::kRow, LineKind::kColumn})
    recover(kind, m_geometry.lineOf(kind, position), rebuilt);
}

void ReceiverFECBlock::recover(LineKind kind, uint32_t line, Rebuilt& rebuilt) {
  // Each step fills one more place, so the chain ends within the matrix.
  for (uint32_t position = rebuildLine(kind, line); position != kNoPosition; position = rebuildLine(kind, line)) {
    rebuilt.push_back(m_packets[position]);
    // The place just filled also lies on the crossing line, which may now lack only one packet. In
    // a 2 x 2 matrix, filling position 1 from row 0 leads on to column 1.
    kind = fec::otherKind(kind);
    line = m_geometry.lineOf(kind, position);
  }
}

uint32_t ReceiverFECBlock::rebuildLine(LineKind kind, uint32_t line) {
  if (!m_geometry.protects(kind)) return kNoPosition;
  const std::string& parity = parities(kind)[line];
  if (parity.empty()) return kNoPosition;
  const uint32_t length = m_geometry.length(kind);
  uint32_t missing = kNoPosition;
  for (uint32_t member = 0; member < length; ++member) {
    const uint32_t position = m_geometry.position(kind, line, member);
    if (!m_packets[position].empty()) continue;
    // A second gap ends it: one parity can give back only one packet.
    if (missing != kNoPosition) return kNoPosition;
    missing = position;
  }
  if (missing == kNoPosition || missing < m_trustedFrom) return kNoPosition;
  // The missing place itself serves as the work buffer, so a rebuild allocates only the first time.
  std::string& target = m_packets[missing];
  // XORing the present members out of the parity leaves the missing one: with B lost from A, B, C,
  // P ^ A ^ C = B.
  target.assign(parity);
  for (uint32_t member = 0; member < length; ++member) {
    const uint32_t position = m_geometry.position(kind, line, member);
    if (position != missing) fec::addMember(target, m_packets[position]);
  }
  // On failure extractMember has emptied the target, so the place still counts as missing.
  if (!fec::extractMember(target)) return kNoPosition;
  return missing;
}
