/*
 * Keeps units as byte ranges of one string, beside a list of their offsets, lengths and frame
 * indexes that must change together with it.
 */
#include "audio/send/FrameUnits.h"

#include <cstring>

char* FrameUnits::append(uint32_t frameIndex, const uint8_t* frameByte, uint32_t headerLen, std::string_view frame) {
  const size_t offset = m_bytes.size();
  const size_t prefix = frameByte != nullptr ? 1 : 0;
  const size_t length = prefix + headerLen + frame.size();
  m_bytes.resize(offset + length);
  char* out = m_bytes.data() + offset;
  if (frameByte != nullptr) out[0] = static_cast<char>(*frameByte);
  if (!frame.empty()) std::memcpy(out + prefix + headerLen, frame.data(), frame.size());
  m_units.push_back(
      Unit{.offset = static_cast<uint32_t>(offset), .length = static_cast<uint32_t>(length), .frameIndex = frameIndex});
  // With a frame byte the header starts at the unit's second byte. A later append may move the
  // buffer and leave this pointer dangling.
  return out + prefix;
}

std::string_view FrameUnits::front(size_t count) const {
  if (count == 0) return {};
  const Unit& last = m_units[count - 1];
  return {m_bytes.data(), size_t{last.offset} + last.length};
}

void FrameUnits::dropFront(size_t count) {
  if (count >= m_units.size()) {
    clear();
    return;
  }
  const uint32_t cut = m_units[count].offset;
  m_bytes.erase(0, cut);
  m_units.erase(m_units.begin(), m_units.begin() + static_cast<std::ptrdiff_t>(count));
  // Offsets count from the buffer's start: after a first unit of 23 bytes goes, 23 and 46 become 0
  // and 23.
  for (Unit& unit : m_units) unit.offset -= cut;
}

void FrameUnits::clear() {
  m_bytes.clear();
  m_units.clear();
}
