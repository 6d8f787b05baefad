#pragma once

#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "platform/os/SharedMutex.h"

/// Numbers names in the order in which it first meets them, so that one name always has one number. Any thread may
/// use it; a name that is already known costs a shared lock and a lookup.
template <class Char>
class InternTable {
 public:
  using View = std::basic_string_view<Char>;

  explicit InternTable(size_t capacity) : m_capacity(capacity) {}

  /// The number of `name`, counting from 0; none for a new name once `capacity` names are known.
  std::optional<size_t> intern(View name) {
    {
      const std::shared_lock lock(m_mutex);
      if (const auto found = m_numbers.find(name); found != m_numbers.end()) return found->second;
    }
    const std::unique_lock lock(m_mutex);
    if (const auto found = m_numbers.find(name); found != m_numbers.end()) return found->second;
    if (m_names.size() >= m_capacity) return std::nullopt;
    // The key views the stored copy, which a deque never moves.
    const View stored = m_names.emplace_back(name);
    return m_numbers.emplace(stored, m_names.size() - 1).first->second;
  }

  /// Every name, in the order of its number.
  std::deque<std::basic_string<Char>> names() const {
    const std::shared_lock lock(m_mutex);
    return m_names;
  }

 private:
  const size_t m_capacity;
  mutable os::SharedMutex m_mutex;  // guards both containers
  std::deque<std::basic_string<Char>> m_names;
  std::unordered_map<View, size_t> m_numbers;
};
