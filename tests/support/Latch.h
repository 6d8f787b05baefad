#pragma once

#include <cstddef>

#include "platform/os/WaitPoint.h"

namespace test {

/// A count that threads wait on until it is down to zero, as the standard latch is, but over the system's own wait
/// point, which wakes reliably everywhere.
class Latch {
 public:
  explicit Latch(std::ptrdiff_t count) : m_count(count) {}
  Latch(const Latch&) = delete;
  Latch& operator=(const Latch&) = delete;

  void count_down(std::ptrdiff_t by = 1) {
    m_point.change([&] { m_count -= by; });
  }
  void wait() {
    m_point.wait([&] { return m_count <= 0; });
  }
  void arrive_and_wait() {
    count_down();
    wait();
  }

 private:
  os::WaitPoint m_point;
  std::ptrdiff_t m_count;  // Guarded by m_point.
};

}  // namespace test
