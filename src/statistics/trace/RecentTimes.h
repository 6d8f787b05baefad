#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

/// The times of the last five of some event, the oldest first, kept in place: a live record made for every packet
/// carries two of these and so touches no heap.
class RecentTimes {
 public:
  static constexpr size_t kMax = 5;

  bool empty() const { return m_count == 0; }
  size_t size() const { return m_count; }

  /// Keeps `time`, dropping the oldest beyond five.
  void keep(uint32_t time) {
    if (m_count == kMax) {
      for (size_t i = 1; i < kMax; ++i) m_times[i - 1] = m_times[i];
      --m_count;
    }
    m_times[m_count++] = time;
  }

  /// Keeps an arrival's time and answers the bit that stands for it: bit n for arrival n, every arrival after the
  /// fifth sharing bit 5.
  uint8_t noteArrival(uint32_t time) {
    const auto bit = static_cast<uint8_t>(1u << m_count);
    keep(time);
    return bit;
  }

  /// The times as a record's list holds them.
  void copyTo(std::vector<uint32_t>& out) const {
    out.assign(m_times.begin(), m_times.begin() + static_cast<std::ptrdiff_t>(m_count));
  }

 private:
  std::array<uint32_t, kMax> m_times{};
  uint8_t m_count = 0;
};
