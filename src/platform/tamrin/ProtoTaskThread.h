#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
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
  /// Runs one task outside the lock, and deletes it there too when the thread owns it; the lock is held again on
  /// return.
  void runUnlocked(std::unique_lock<std::mutex>& lock, IProtoTask* task, std::unique_ptr<IProtoTask> owned = nullptr);
  /// Waits, when called from another thread, until `task` (any task for null) is not running.
  void waitWhileRunning(std::unique_lock<std::mutex>& lock, const IProtoTask* task);
  /// Milliseconds from `now` until the first timer falls due, or `kNoTimeout`.
  uint32_t untilFirstTimerLocked(uint32_t now) const;
  /// Works out again, at `now`, when the first timer falls due; after every change of the timers.
  void rescheduleLocked(uint32_t now);
  /// Arms every timer that is due at `now` for its next period and notes it in `m_due`.
  void collectDueLocked(uint32_t now);

  std::mutex m_mutex;  // guards everything below but m_due and the worker
  std::condition_variable m_ranOne;
  uint32_t m_waiters = 0;  // threads waiting on m_ranOne
  std::deque<std::unique_ptr<IProtoTask>> m_once;
  std::vector<Timer> m_timers;
  // When the first timer falls due: `m_firstDueInMs` after `m_scheduledAtMs`. Kept up to date with every change, so
  // that neither the wait nor a step with nothing due walks the timers.
  uint32_t m_scheduledAtMs = 0;
  uint32_t m_firstDueInMs = os::WorkerJob::kNoTimeout;
  IProtoTask* m_running = nullptr;
  std::thread::id m_runningOn;
  bool m_stopped = false;
  uint64_t m_posts = 0;

  // The timers that a step runs, kept for its storage. Only the worker steps, so it needs no lock.
  std::vector<std::pair<IProtoTask*, uint64_t>> m_due;

  std::unique_ptr<os::IWorker> m_worker;  // last, so that it stops before the rest goes
};
