#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>

namespace os {

/// A lock that its holder may take again, and leaves once for every time it took it. It is a plain mutex and the
/// holder's id: the Windows toolchain's standard recursive mutex gets a system event the first time a thread waits for
/// it and never gives it back, so every object that came and went with a channel would leave one behind.
class RecursiveMutex {
 public:
  RecursiveMutex() = default;
  RecursiveMutex(const RecursiveMutex&) = delete;
  RecursiveMutex& operator=(const RecursiveMutex&) = delete;

  void lock() {
    if (held()) {
      ++m_depth;
      return;
    }
    m_mutex.lock();
    take();
  }

  bool try_lock() {
    if (held()) {
      ++m_depth;
      return true;
    }
    if (!m_mutex.try_lock()) return false;
    take();
    return true;
  }

  void unlock() {
    if (--m_depth != 0) return;
    m_holder.store(std::thread::id(), std::memory_order_relaxed);
    m_mutex.unlock();
  }

 private:
  // Only the holder ever writes its own id here, and clears it before it lets go, so a thread finds its own id only
  // while it holds the lock; no order with other memory is needed for that.
  bool held() const { return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  void take() {
    m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
    m_depth = 1;
  }

  std::mutex m_mutex;
  std::atomic<std::thread::id> m_holder;
  size_t m_depth = 0;  // The holder's alone.
};

}  // namespace os
