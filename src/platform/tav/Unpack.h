#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

#include "platform/tav/Pack.h"

namespace tav {

/// Reads values from bytes that it does not own. A read past the end throws UnpackError and consumes nothing.
/// Records receive it by const reference, so reading is const.
class Unpack {
 public:
  explicit Unpack(std::string_view bytes) : m_rest(bytes) {}
  /// A reader outlives the statement that makes it, and so must its bytes.
  explicit Unpack(std::string&&) = delete;
  Unpack(const void* data, size_t size) : m_rest(static_cast<const char*>(data), size) {}

  size_t size() const { return m_rest.size(); }
  bool empty() const { return m_rest.empty(); }

  uint8_t pop_uint8() const { return pop<uint8_t>("pop_uint8: not enough data"); }
  uint16_t pop_uint16() const { return pop<uint16_t>("pop_uint16: not enough data"); }
  uint32_t pop_uint32() const { return pop<uint32_t>("pop_uint32: not enough data"); }
  uint64_t pop_uint64() const { return pop<uint64_t>("pop_uint64: not enough data"); }

  /// The next `count` bytes, in place.
  const char* pop_fetch_ptr(size_t count) const { return take(count, "pop_fetch_ptr: not enough data"); }

  /// These return views into the input.
  std::string_view pop_bytes(size_t count) const { return {pop_fetch_ptr(count), count}; }
  std::string_view pop_varstr() const { return pop_bytes(pop_uint16()); }
  std::string_view pop_varstr32() const { return pop_bytes(pop_uint32()); }

  template <Scalar T>
  const Unpack& operator>>(T& value) const {
    if constexpr (sizeof(T) == 1) value = static_cast<T>(pop_uint8());
    if constexpr (sizeof(T) == 2) value = static_cast<T>(pop_uint16());
    if constexpr (sizeof(T) == 4) value = static_cast<T>(pop_uint32());
    if constexpr (sizeof(T) == 8) value = static_cast<T>(pop_uint64());
    return *this;
  }

  const Unpack& operator>>(std::string& bytes) const {
    bytes = pop_varstr();
    return *this;
  }

  const Unpack& operator>>(std::u16string& text) const {
    const std::string_view bytes = pop_varstr32();
    text.resize(bytes.size() / sizeof(char16_t));
    std::memcpy(text.data(), bytes.data(), text.size() * sizeof(char16_t));
    return *this;
  }

 private:
  const char* take(size_t count, const char* error) const {
    if (count > m_rest.size()) throw UnpackError(error);
    const char* bytes = m_rest.data();
    m_rest.remove_prefix(count);
    return bytes;
  }

  template <class T>
  T pop(const char* error) const {
    T value;
    std::memcpy(&value, take(sizeof value, error), sizeof value);
    return value;
  }

  mutable std::string_view m_rest;
};

template <class T>
const Unpack& operator>>(const Unpack& unpack, os::Relaxed<T>& value) {
  T plain{};
  unpack >> plain;
  value = plain;
  return unpack;
}

template <class First, class Second>
const Unpack& operator>>(const Unpack& unpack, std::pair<First, Second>& pair) {
  return unpack >> pair.first >> pair.second;
}

template <class T, size_t N>
const Unpack& operator>>(const Unpack& unpack, std::array<T, N>& elements) {
  for (T& element : elements) unpack >> element;
  return unpack;
}

namespace detail {

// A map's own value type has a const key, which cannot be read into.
template <class T>
struct Writable {
  using type = T;
};
template <class Key, class Value>
struct Writable<std::pair<const Key, Value>> {
  using type = std::pair<Key, Value>;
};

}  // namespace detail

/// Nothing is reserved by the count, which may lie: memory grows only with the elements that are really there.
template <class Inserter>
void unmarshal_container(const Unpack& unpack, Inserter out) {
  for (uint32_t count = unpack.pop_uint32(); count != 0; --count) {
    typename detail::Writable<typename Inserter::container_type::value_type>::type element{};
    unpack >> element;
    *out++ = std::move(element);
  }
}

/// Adds to what the container holds; of two equal keys the first stays.
template <Container C>
const Unpack& operator>>(const Unpack& unpack, C& container) {
  unmarshal_container(unpack, std::inserter(container, container.end()));
  return unpack;
}

}  // namespace tav
