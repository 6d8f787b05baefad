#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/Clock.h"
#include "platform/tamrin/IProtoTask.h"

/// The task thread: one worker of the process's clock that runs one-shot tasks in posting order and periodic tasks
/// when they are due, one at a time. Under a test's clock it runs as that clock's time passes.
///
/// A task that throws is logged and dropped; the thread goes on. Destroying the thread stops it, waits for a task in
/// progress and deletes the one-shot tasks that never ran; it must not be destroyed from one of its own tasks.
class ProtoTaskThread final : public IProtoTaskThread {
 public:
  ProtoTaskThread();
  ProtoTaskThread(const ProtoTaskThread&) = delete;
  ProtoTaskThread& operator=(const ProtoTaskThread&) = delete;
  ~ProtoTaskThread() override;

  /// A period of 0 counts as 1 ms, so that a periodic task cannot keep the thread from everything else.
  void post(IProtoTask* task, uint32_t periodMs) override;
  void post(IProtoTask* task) override;
  void remove(IProtoTask* task) override;
  void stop() override;
  /// Like `remove` for every periodic task, then deletes the one-shot tasks that are waiting.
  void clear() override;

 private:
  struct Timer {
    IProtoTask* task;
    uint32_t periodMs;
    uint32_t armedAtMs;  ///< The start of the current period.
    uint64_t serial;     ///< Which post armed it, so that a run falls due for the post that was due.
  };

  uint32_t timeoutMs();
  void step();
  /// Runs one task outside the lock; the lock is held again on return.
  void runUnlocked(std::unique_lock<std::mutex>& lock, IProtoTask* task);
  /// Waits, when called from another thread, until `task` (any task for null) is not running.
  void waitWhileRunning(std::unique_lock<std::mutex>& lock, const IProtoTask* task);

  std::mutex m_mutex;  // guards everything below but the worker
  std::condition_variable m_ranOne;
  std::deque<std::unique_ptr<IProtoTask>> m_once;
  std::vector<Timer> m_timers;
  IProtoTask* m_running = nullptr;
  std::thread::id m_runningOn;
  bool m_stopped = false;
  uint64_t m_posts = 0;

  std::unique_ptr<os::IWorker> m_worker;  // last, so that it stops before the rest goes
};
