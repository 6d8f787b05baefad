#pragma once

// For `std::shared_lock` and `std::unique_lock`, which take either kind.
#include <mutex>
#include <shared_mutex>

#include "platform/os/Mutex.h"

namespace os {

#ifdef _WIN32
/// A lock that many readers may hold at once, or one writer. The Windows toolchain's standard one gets two system
/// objects as it is first locked and never gives them back, so every table that came and went would leave its handles
/// behind; this one is the same slim lock as `Mutex`, taken shared by the readers.
class SharedMutex : public Mutex {
 public:
  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();
};
#else
using SharedMutex = std::shared_mutex;
#endif

}  // namespace os
