#pragma once

// Records held against bytes worked out by hand, never by the packing code under test. Each field of a record under
// test holds a value of its own, so a pair of fields swapped in the code shows as bytes out of place, which a round
// trip alone would not reveal. The bytes are spelt either as hex text, spaced and barred freely to show where each
// field begins, or field by field with the little-endian builders below.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <concepts>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/tav/Errors.h"
#include "platform/tav/Marshallable.h"

namespace wire {

/// The bytes that hex text spells; blanks and bars only group the digits for the reader.
inline std::string fromHex(std::string_view text) {
  std::string bytes;
  int high = -1;
  for (const char c : text) {
    const auto unit = static_cast<unsigned char>(c);
    if (std::isspace(unit) || c == '|') continue;
    if (!std::isxdigit(unit)) throw std::invalid_argument("not a hex digit in: " + std::string(text));
    const int nibble = std::isdigit(unit) ? c - '0' : std::tolower(unit) - 'a' + 10;
    if (high < 0) {
      high = nibble;
    } else {
      bytes.push_back(static_cast<char>(high << 4 | nibble));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("an odd number of hex digits in: " + std::string(text));
  return bytes;
}

/// Bytes as hex pairs with a blank between, for comparisons that fail readably.
inline std::string hex(std::string_view bytes) {
  static constexpr std::string_view kDigits = "0123456789abcdef";
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (!text.empty()) text += ' ';
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

/// Hex text in the spacing that `packed` uses.
inline std::string spaced(std::string_view text) { return hex(fromHex(text)); }

inline std::string packed(const tav::Marshallable& record) { return hex(record.pack_to_string()); }

template <class R>
R unpackedHex(std::string_view text) {
  return tav::unpacked<R>(fromHex(text));
}

/// `value` in its low `width` bytes, the lowest first.
inline std::string le(uint64_t value, int width) {
  std::string bytes;
  for (int i = 0; i < width; ++i) bytes += static_cast<char>(value >> (8 * i) & 0xFF);
  return bytes;
}

inline std::string u8(uint8_t value) { return le(value, 1); }
inline std::string u16(uint16_t value) { return le(value, 2); }
inline std::string u32(uint32_t value) { return le(value, 4); }
inline std::string u64(uint64_t value) { return le(value, 8); }
inline std::string str16(std::string_view text) { return u16(static_cast<uint16_t>(text.size())) + std::string(text); }
inline std::string str32(std::string_view bytes) {
  return u32(static_cast<uint32_t>(bytes.size())) + std::string(bytes);
}

/// Every prefix of `bytes` shorter than `shortest` bytes, and shorter than the whole, fails to read as an `R`.
template <class R>
void expectCutRefused(std::string_view bytes, size_t shortest = std::numeric_limits<size_t>::max()) {
  for (size_t length = 0; length < std::min(shortest, bytes.size()); ++length) {
    R read;
    EXPECT_THROW(read.unmarshal(tav::Unpack(bytes.substr(0, length))), tav::UnpackError)
        << "read from the first " << length << " bytes";
  }
}

/// `record` packs to exactly `bytes`; `bytes` reads back, to its last byte, into a record that packs the same; and
/// every prefix shorter than `shortest` bytes fails to read. A record whose last fields an older sender leaves out
/// names, as `shortest`, the length of that older form.
template <class R>
void expectWire(const R& record, std::string_view bytes, size_t shortest = std::numeric_limits<size_t>::max()) {
  EXPECT_EQ(hex(record.pack_to_string()), hex(bytes));
  R read;
  const tav::Unpack unpack(bytes);
  read.unmarshal(unpack);
  EXPECT_TRUE(unpack.empty()) << unpack.size() << " bytes left unread";
  EXPECT_EQ(hex(read.pack_to_string()), hex(bytes));
  expectCutRefused<R>(bytes, shortest);
}

/// The same, and the record read back equals `record` in the fields that `tie` lists: for irregular forms, whose
/// packing may leave a field's value out.
template <class R, std::invocable<const R&> Tie>
void expectWire(const R& record, std::string_view bytes, Tie tie,
                size_t shortest = std::numeric_limits<size_t>::max()) {
  expectWire(record, bytes, shortest);
  R read;
  read.unmarshal(tav::Unpack(bytes));
  EXPECT_EQ(tie(read), tie(record));
}

}  // namespace wire
