#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/tav/Errors.h"
#include "platform/tav/Marshallable.h"

// Bytes as a peer writes them, spelt out field by field, without the packing code under test.
namespace wire {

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

/// Packs to exactly `bytes`, and reads all of `bytes` back into a record that packs the same: a reader that takes
/// two fields in another order than the writer shows, since every field holds a value of its own.
template <class R>
void expectWire(const R& record, const std::string& bytes) {
  EXPECT_EQ(record.pack_to_string(), bytes);
  R read;
  tav::Unpack unpack(bytes);
  read.unmarshal(unpack);
  EXPECT_TRUE(unpack.empty()) << unpack.size() << " bytes left";
  EXPECT_EQ(read.pack_to_string(), bytes);
}

/// Every shorter prefix is refused.
template <class R>
void expectCutRefused(const std::string& bytes) {
  for (size_t length = 0; length < bytes.size(); ++length) {
    R read;
    EXPECT_THROW(read.unmarshal(tav::Unpack(std::string_view(bytes).substr(0, length))), tav::UnpackError)
        << "cut at " << length;
  }
}

}  // namespace wire
