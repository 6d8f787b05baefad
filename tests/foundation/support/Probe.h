#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace test {

/// A target for tasks: notes what ran, from whichever thread it ran on.
class Probe {
 public:
  void note(std::string what) {
    const std::lock_guard guard(m_lock);
    m_notes.push_back(std::move(what));
  }

  std::vector<std::string> notes() const {
    const std::lock_guard guard(m_lock);
    return m_notes;
  }

  void tick() {
    note("tick");
    if (onTick) onTick();
  }

  std::function<void()> onTick;

 private:
  mutable std::mutex m_lock;  // Guards the notes.
  std::vector<std::string> m_notes;
};

/// Counts its own instances, so that a test can tell that every one was freed.
struct Tracked {
  static inline std::atomic<int> live{0};
  Tracked() { ++live; }
  Tracked(const Tracked& /*other*/) { ++live; }
  ~Tracked() { --live; }
};

}  // namespace test
