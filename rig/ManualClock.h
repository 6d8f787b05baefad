#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/os/Clock.h"

namespace rig {

/// The process's clock while it lives: time stands still until a test lets it pass, and the workers started on it
/// (the task thread, the in-memory network) take their steps on the thread that lets it pass, at the times they fall
/// due. So fifteen minutes of timers run in milliseconds and in a fixed order.
///
/// It starts ten seconds before the millisecond count wraps, so that every test crosses the wrap. It must outlive
/// the workers started on it. Any thread may read it, start workers and wake them; one thread at a time advances it.
class ManualClock final : public os::IClock {
 public:
  static constexpr uint32_t kStartMs = 0u - 10'000u;
  static constexpr int64_t kStartSeconds = 1'700'000'000;

  /// Installs itself as the process's clock; the destructor puts the system's back.
  ManualClock();
  ManualClock(const ManualClock&) = delete;
  ManualClock& operator=(const ManualClock&) = delete;
  ~ManualClock() override;

  uint32_t nowMs() override;
  int64_t nowSeconds() override;
  std::unique_ptr<os::IWorker> startWorker(os::WorkerJob job) override;

  /// Lets `ms` pass. Each worker steps when it was woken or its timeout has passed, with the clock showing that
  /// moment; the call returns when none is due any more at the end. Throws std::logic_error when the workers keep
  /// stepping without time passing, as a busy loop would.
  void advance(uint32_t ms);
  /// Lets the workers take the steps that are due now.
  void settle() { advance(0); }

  /// Milliseconds passed since the start, not wrapping.
  uint64_t elapsedMs() const { return m_elapsedMs.load(std::memory_order_relaxed); }

 private:
  class Worker;
  friend class Worker;

  enum class Call { kTimeout, kStep };
  static constexpr uint64_t kNever = UINT64_MAX;

  /// Runs, one call at a time, what is due at the current time, on `self`, the advancing thread. Answers when the
  /// next waiting worker times out, as things stand once none is due: kNever when none waits for a time.
  uint64_t runDue(std::thread::id self);
  /// Chooses the next call of some worker and marks it running; null when there is none, with `next` set as for
  /// runDue.
  Worker* pickLocked(Call& call, uint64_t& next, std::thread::id self);
  void stopWorker(Worker& worker);

  std::mutex m_advancing;  // one advancing thread at a time
  // Written by the advancing thread only, and read by any without a lock.
  std::atomic<uint64_t> m_elapsedMs = 0;
  std::mutex m_mutex;              // guards everything below and each worker's state but its wake
  std::vector<Worker*> m_workers;  ///< In the order they started, which is the order of the round robin.
  size_t m_nextPick = 0;           ///< Where the next pick starts looking; past the end once workers have gone.
  Worker* m_running = nullptr;     ///< Whose call is in progress.
  std::thread::id m_runningOn;     ///< And on which thread.
};

}  // namespace rig
