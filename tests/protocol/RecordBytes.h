#pragma once

// Records held against bytes written out by hand, field by field, so that the expected form never comes from the
// code under test. Hex text may be spaced freely to show where each field begins.

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <string_view>

#include "platform/tav/Marshallable.h"

namespace test {

/// The bytes that hex text spells; blanks are skipped.
inline std::string unhex(std::string_view text) {
  std::string bytes;
  int high = -1;
  for (const char c : text) {
    if (std::isspace(static_cast<unsigned char>(c))) continue;
    if (!std::isxdigit(static_cast<unsigned char>(c))) throw std::invalid_argument("not hex");
    const int nibble = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
    if (high < 0) {
      high = nibble;
    } else {
      bytes.push_back(static_cast<char>(high << 4 | nibble));
      high = -1;
    }
  }
  if (high >= 0) throw std::invalid_argument("odd hex");
  return bytes;
}

/// Bytes as spaced hex, for readable failures.
inline std::string hex(std::string_view bytes) {
  std::string text;
  char digits[4];
  for (const char byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02x ", static_cast<unsigned char>(byte));
    text += digits;
  }
  if (!text.empty()) text.pop_back();
  return text;
}

/// Hex text in the spacing that `packed` uses.
inline std::string spaced(std::string_view text) { return hex(unhex(text)); }

inline std::string packed(const tav::Marshallable& record) { return hex(record.pack_to_string()); }

template <class R>
R unpackedHex(std::string_view text) {
  return tav::unpacked<R>(unhex(text));
}

}  // namespace test
