#pragma once

#include <atomic>
#include <mutex>
#include <thread>

namespace test {

/// Another thread that comes, when asked, to take a lock that this one holds, and so finds it held and waits for it.
/// The visitor lives as long as the object and is joined only then: on Windows the runtime keeps a handle, once in
/// the process's life, from the first join that meets the joined thread's end, and a count taken meanwhile must not
/// hold it.
class LockVisitor {
 public:
  LockVisitor() : m_thread([this] { serve(); }) {}
  LockVisitor(const LockVisitor&) = delete;
  LockVisitor& operator=(const LockVisitor&) = delete;
  ~LockVisitor() {
    m_state = kLeave;
    m_thread.join();
  }

  /// A few rounds of: this thread takes `lock`, the visitor comes for it, and this one keeps it a good while longer
  /// before it lets go. What a test checks then holds however the rounds went; they only give a lock that would keep
  /// something from a wait the chance to do so.
  template <class Lock>
  void meetAt(Lock& lock) {
    constexpr int kRounds = 10, kHoldTurns = 10'000;
    m_take = [](void* taken) { const std::lock_guard guard(*static_cast<Lock*>(taken)); };
    m_lock = &lock;
    for (int round = 0; round < kRounds; ++round) {
      lock.lock();
      m_state = kAsked;
      awaitState(kComing);
      for (int turn = 0; turn < kHoldTurns; ++turn) std::this_thread::yield();
      lock.unlock();
      awaitState(kIdle);
    }
  }

 private:
  enum State { kIdle, kAsked, kComing, kLeave };

  void awaitState(State state) const {
    while (m_state != state) std::this_thread::yield();
  }

  void serve() {
    for (State state = m_state; state != kLeave; state = m_state) {
      if (state != kAsked) {
        std::this_thread::yield();
        continue;
      }
      m_state = kComing;
      m_take(m_lock);
      m_state = kIdle;
    }
  }

  // Written before the visitor is asked, and read by it only once it was.
  void (*m_take)(void*) = nullptr;
  void* m_lock = nullptr;
  std::atomic<State> m_state = kIdle;
  std::thread m_thread;
};

/// What `attempt` answers on a thread of its own, which holds nothing yet: a lock's holder may not try it again.
template <class Attempt>
bool onAnotherThread(Attempt attempt) {
  bool answer = false;
  std::thread([&] { answer = attempt(); }).join();
  return answer;
}

/// Whether another thread could take `lock` now; it leaves it at once.
template <class Lock>
bool anotherThreadTakes(Lock& lock) {
  return onAnotherThread([&] {
    const bool took = lock.try_lock();
    if (took) lock.unlock();
    return took;
  });
}

}  // namespace test
