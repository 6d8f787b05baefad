#pragma once

#include <condition_variable>
#include <mutex>

namespace os {

/// Where threads wait for a condition that other threads bring about. It is a mutex and a condition variable, and
/// deliberately nothing cleverer: waits on atomics, latches, barriers and semaphores lose wake-ups where the standard
/// library emulates them over a condition variable without the waker's lock, as it does on Windows.
///
/// A waiter checks its condition under the point's lock, and `wake` takes that lock before it wakes anyone, so a wake
/// made after the change that the waiter looks for is never missed, also where that change is an atomic store made
/// outside the lock.
class WaitPoint {
 public:
  WaitPoint() = default;
  WaitPoint(const WaitPoint&) = delete;
  WaitPoint& operator=(const WaitPoint&) = delete;

  /// Returns once `ready()` holds. `ready` runs under the lock; it must not wait or call this point.
  template <class Ready>
  void wait(Ready ready) {
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, ready);
  }

  /// Makes `change()` under the lock, then wakes every waiter.
  template <class Change>
  void change(Change change) {
    const std::lock_guard<std::mutex> guard(m_mutex);
    change();
    // Still under the lock: a waiter that the change releases may destroy this point as soon as it returns, and it
    // cannot return before the lock is free.
    m_changed.notify_all();
  }

  /// Wakes every waiter, after a change made outside the lock.
  void wake() {
    change([] {});
  }

 private:
  std::mutex m_mutex;
  std::condition_variable m_changed;
};

}  // namespace os
