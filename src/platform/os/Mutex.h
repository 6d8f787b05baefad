#pragma once

#include <mutex>

namespace os {

#ifdef _WIN32
/// A plain lock for state that the process keeps as long as it runs. The Windows toolchain's standard mutex gets a
/// system event the first time two threads meet at it and gives it back only as it is destroyed, which for such state
/// is at the process's end, or never for what is kept past it; this one is the system's slim lock, which holds nothing.
/// What comes and goes with a channel keeps the standard one, which its condition variables need.
class Mutex {
 public:
  Mutex() = default;
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

 protected:
  /// The system's lock, for the kinds of lock made of the same one.
  void* slim() { return &m_lock; }

 private:
  void* m_lock = nullptr;  // A word that starts at zero.
};
#else
using Mutex = std::mutex;
#endif

}  // namespace os
