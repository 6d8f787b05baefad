#pragma once

#include <atomic>

namespace os {

/// A figure that several threads read and write: never torn, never a race, and no ordering with anything else.
/// Unlike std::atomic it can be copied, so a struct of counters stays a value.
template <class T>
class Relaxed {
 public:
  constexpr Relaxed(T value = {}) : m_value(value) {}
  Relaxed(const Relaxed& other) : m_value(other.load()) {}

  Relaxed& operator=(const Relaxed& other) { return *this = other.load(); }
  Relaxed& operator=(T value) {
    m_value.store(value, std::memory_order_relaxed);
    return *this;
  }

  T load() const { return m_value.load(std::memory_order_relaxed); }
  operator T() const { return load(); }
  T exchange(T value) { return m_value.exchange(value, std::memory_order_relaxed); }

  T operator+=(T amount) { return m_value.fetch_add(amount, std::memory_order_relaxed) + amount; }
  T operator++() { return *this += 1; }
  T operator++(int) { return m_value.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<T> m_value;
};

}  // namespace os
