#pragma once

#include <array>
#include <bit>
#include <concepts>
#include <cstdint>
#include <string_view>
#include <type_traits>
#include <utility>

#include "platform/os/Relaxed.h"
#include "platform/tav/BlockBuffer.h"
#include "platform/tav/Errors.h"

namespace tav {

static_assert(std::endian::native == std::endian::little, "integers go on the wire as they lie in memory");

/// What travels as its own bytes. A bool is one byte, 0 or 1.
template <class T>
concept Scalar = std::integral<T> || std::is_enum_v<T>;

/// What travels as a u32 count and its elements: sequences, sets and maps, but no strings and no arrays.
template <class T>
concept Container = requires(T container) {
  typename T::value_type;
  container.clear();
}
&&!requires { typename T::traits_type; };

/// Writes values to the end of a buffer that it does not own. Every write may throw PackError.
class Pack {
 public:
  static constexpr size_t kMaxVarstrSize = 0xFFFF;

  /// The buffer is cut or extended to `offset` bytes, which leaves room for a header.
  explicit Pack(BlockBuffer& buffer, uint32_t offset = 0) : m_buffer(buffer), m_offset(offset) {
    buffer.resize(offset);
  }

  /// The bytes written so far.
  std::string_view view() const { return m_buffer.view().substr(m_offset); }

  Pack& push_uint8(uint8_t value) { return *this << value; }
  Pack& push_uint16(uint16_t value) { return *this << value; }
  Pack& push_uint32(uint32_t value) { return *this << value; }
  Pack& push_uint64(uint64_t value) { return *this << value; }

  /// The bytes alone, without a length.
  Pack& push(std::string_view bytes) {
    m_buffer.append(bytes.data(), bytes.size());
    return *this;
  }

  Pack& push_varstr(std::string_view bytes) {
    if (bytes.size() > kMaxVarstrSize) throw PackError("push_varstr: varstr too big");
    return push_uint16(static_cast<uint16_t>(bytes.size())).push(bytes);
  }

  Pack& push_varstr32(std::string_view bytes) { return push_uint32(static_cast<uint32_t>(bytes.size())).push(bytes); }

  Pack& push_varstr(const char* bytes, size_t count) { return push_varstr({bytes, count}); }
  Pack& push_varstr32(const char* bytes, size_t count) { return push_varstr32({bytes, count}); }

  template <Scalar T>
  Pack& operator<<(T value) {
    return push({reinterpret_cast<const char*>(&value), sizeof value});
  }

  Pack& operator<<(std::string_view bytes) { return push_varstr(bytes); }

  Pack& operator<<(std::u16string_view text) {
    return push_varstr32({reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t)});
  }

 private:
  BlockBuffer& m_buffer;
  uint32_t m_offset;
};

template <class T>
Pack& operator<<(Pack& pack, const os::Relaxed<T>& value) {
  return pack << value.load();
}

template <class First, class Second>
Pack& operator<<(Pack& pack, const std::pair<First, Second>& pair) {
  return pack << pair.first << pair.second;
}

/// An array has no count: its length is part of the format.
template <class T, size_t N>
Pack& operator<<(Pack& pack, const std::array<T, N>& elements) {
  for (const T& element : elements) pack << element;
  return pack;
}

template <Container C>
void marshal_container(Pack& pack, const C& container) {
  pack.push_uint32(static_cast<uint32_t>(container.size()));
  for (const auto& element : container) pack << element;
}

template <Container C>
Pack& operator<<(Pack& pack, const C& container) {
  marshal_container(pack, container);
  return pack;
}

}  // namespace tav
