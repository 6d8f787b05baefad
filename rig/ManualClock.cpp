#include "rig/ManualClock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <optional>
#include <stdexcept>
#include <thread>

namespace rig {

class ManualClock::Worker final : public os::IWorker {
 public:
  Worker(ManualClock& owner, os::WorkerJob work) : clock(owner), job(std::move(work)) {}
  ~Worker() override { stop(); }
  void wake() override { woken.store(true, std::memory_order_release); }
  void stop() override { clock.stopWorker(*this); }

  ManualClock& clock;
  os::WorkerJob job;
  std::atomic<bool> woken = false;  ///< Set from any thread without the clock's mutex; cleared under it.
  // Guarded by the clock's mutex.
  bool stopped = false;
  bool needsTimeout = true;  ///< Its wait has not begun: ask it for its timeout first.
  uint32_t timeoutMs = os::WorkerJob::kNoTimeout;
  uint64_t waitStartMs = 0;
  bool running = false;
  std::thread::id runningOn;
  std::condition_variable idle;

  /// Marks its call as over: `timeout` is what a timeout call answered. Under the clock's mutex.
  void finishLocked(Call call, uint32_t timeout, uint64_t now) {
    running = false;
    runningOn = {};
    if (call == Call::kTimeout) {
      needsTimeout = false;
      timeoutMs = timeout;
      waitStartMs = now;
    } else {
      needsTimeout = true;
    }
    idle.notify_all();
  }

  bool dueAt(uint64_t now) const {
    return woken.load(std::memory_order_acquire) ||
           (timeoutMs != os::WorkerJob::kNoTimeout && now - waitStartMs >= timeoutMs);
  }
};

ManualClock::ManualClock() { os::setClock(this); }

ManualClock::~ManualClock() { os::setClock(nullptr); }

uint32_t ManualClock::nowMs() { return kStartMs + static_cast<uint32_t>(elapsedMs()); }

int64_t ManualClock::nowSeconds() { return kStartSeconds + static_cast<int64_t>(elapsedMs() / 1000); }

uint64_t ManualClock::elapsedMs() const { return m_elapsedMs.load(std::memory_order_relaxed); }

std::unique_ptr<os::IWorker> ManualClock::startWorker(os::WorkerJob job) {
  auto worker = std::make_unique<Worker>(*this, std::move(job));
  std::lock_guard lock(m_mutex);
  m_workers.push_back(worker.get());
  return worker;
}

void ManualClock::stopWorker(Worker& worker) {
  std::unique_lock lock(m_mutex);
  worker.stopped = true;
  // From inside its own call the run in progress is the caller's: it ends when the caller returns.
  worker.idle.wait(lock, [&] { return !worker.running || worker.runningOn == std::this_thread::get_id(); });
  std::erase(m_workers, &worker);
}

void ManualClock::advance(uint32_t ms) {
  std::lock_guard advancing(m_advancing);
  const uint64_t target = elapsedMs() + ms;
  for (;;) {
    runDue();
    std::lock_guard lock(m_mutex);
    std::optional<uint64_t> next;
    for (const Worker* worker : m_workers)
      if (!worker->stopped && worker->timeoutMs != os::WorkerJob::kNoTimeout)
        next = std::min(next.value_or(UINT64_MAX), worker->waitStartMs + worker->timeoutMs);
    if (!next || *next > target) {
      m_elapsedMs.store(target, std::memory_order_relaxed);
      break;
    }
    m_elapsedMs.store(std::max(elapsedMs(), *next), std::memory_order_relaxed);
  }
  runDue();
}

ManualClock::Worker* ManualClock::pickLocked(Call& call) {
  const size_t count = m_workers.size();
  for (size_t i = 0; i < count; ++i) {
    Worker* worker = m_workers[(m_nextPick + i) % count];
    if (worker->stopped) continue;
    call = worker->needsTimeout ? Call::kTimeout : worker->dueAt(elapsedMs()) ? Call::kStep : Call::kNone;
    if (call == Call::kNone) continue;
    // Round robin, so that no worker keeps the others from their steps.
    m_nextPick = (m_nextPick + i + 1) % count;
    worker->running = true;
    worker->runningOn = std::this_thread::get_id();
    if (call == Call::kStep) worker->woken.exchange(false, std::memory_order_acq_rel);
    return worker;
  }
  return nullptr;
}

void ManualClock::runDue() {
  // Far more calls than any worker of ours makes in one instant: past this they would never settle.
  constexpr int kMaxCallsPerInstant = 1'000'000;
  Worker* worker = nullptr;
  Call call = Call::kNone;
  uint32_t timeout = os::WorkerJob::kNoTimeout;
  for (int calls = 0;; ++calls) {
    {
      // One lock ends a call and chooses the next.
      const std::lock_guard lock(m_mutex);
      if (worker != nullptr) worker->finishLocked(call, timeout, elapsedMs());
      if (calls == kMaxCallsPerInstant) throw std::logic_error("ManualClock: the workers never settle");
      worker = pickLocked(call);
      if (worker == nullptr) return;
    }
    timeout = os::WorkerJob::kNoTimeout;
    try {
      if (call == Call::kTimeout)
        timeout = worker->job.timeoutMs();
      else
        worker->job.step();
    } catch (...) {
      const std::lock_guard lock(m_mutex);
      worker->finishLocked(call, timeout, elapsedMs());
      throw;
    }
  }
}

}  // namespace rig
