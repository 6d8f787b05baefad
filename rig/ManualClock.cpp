#include "rig/ManualClock.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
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
  bool needsTimeout = true;      ///< Its wait has not begun: ask it for its timeout first.
  uint64_t deadlineMs = kNever;  ///< When its wait times out, in elapsed milliseconds.
  int stoppers = 0;              ///< Threads in `stop` that wait for its call to end.
  std::condition_variable idle;

  /// Its call is over: `timeout` is what a timeout call answered. Under the clock's mutex.
  void finishLocked(Call call, uint32_t timeout, uint64_t now) {
    needsTimeout = call == Call::kStep;
    if (call == Call::kTimeout) deadlineMs = timeout == os::WorkerJob::kNoTimeout ? kNever : now + timeout;
    if (stoppers > 0) idle.notify_all();
  }
};

ManualClock::ManualClock() { os::setClock(this); }

ManualClock::~ManualClock() { os::setClock(nullptr); }

uint32_t ManualClock::nowMs() { return kStartMs + static_cast<uint32_t>(elapsedMs()); }

int64_t ManualClock::nowSeconds() { return kStartSeconds + static_cast<int64_t>(elapsedMs() / 1000); }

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
  const std::thread::id self = std::this_thread::get_id();
  const auto idle = [&] { return m_running != &worker || m_runningOn == self; };
  if (!idle()) {
    ++worker.stoppers;
    worker.idle.wait(lock, idle);
    --worker.stoppers;
  }
  std::erase(m_workers, &worker);
}

void ManualClock::advance(uint32_t ms) {
  std::lock_guard advancing(m_advancing);
  const std::thread::id self = std::this_thread::get_id();
  const uint64_t target = elapsedMs() + ms;
  for (;;) {
    const uint64_t next = runDue(self);
    if (next > target) break;
    m_elapsedMs.store(std::max(elapsedMs(), next), std::memory_order_relaxed);
  }
  m_elapsedMs.store(target, std::memory_order_relaxed);
}

ManualClock::Worker* ManualClock::pickLocked(Call& call, uint64_t& next, std::thread::id self) {
  const size_t count = m_workers.size();
  const uint64_t now = elapsedMs();
  next = kNever;
  if (count == 0) return nullptr;
  // Round robin from the one after the last pick, so that no worker keeps the others from their steps. Only a stop
  // leaves the start past the end.
  size_t index = m_nextPick < count ? m_nextPick : m_nextPick % count;
  for (size_t left = count; left > 0; --left, index = index + 1 == count ? 0 : index + 1) {
    Worker* worker = m_workers[index];
    if (worker->stopped) continue;
    if (worker->needsTimeout) {
      call = Call::kTimeout;
    } else if (worker->deadlineMs <= now) {
      call = Call::kStep;
      // The step serves a wake that came before it; the exchange takes in what the waker wrote.
      if (worker->woken.load(std::memory_order_relaxed)) worker->woken.exchange(false, std::memory_order_acq_rel);
    } else if (worker->woken.load(std::memory_order_relaxed) &&
               worker->woken.exchange(false, std::memory_order_acq_rel)) {
      call = Call::kStep;
    } else {
      next = std::min(next, worker->deadlineMs);
      continue;
    }
    m_nextPick = index + 1 == count ? 0 : index + 1;
    m_running = worker;
    m_runningOn = self;
    return worker;
  }
  return nullptr;
}

uint64_t ManualClock::runDue(std::thread::id self) {
  // Far more calls than any worker of ours makes in one instant: past this they would never settle.
  constexpr int kMaxCallsPerInstant = 1'000'000;
  Worker* worker = nullptr;
  Call call = Call::kStep;
  uint32_t timeout = os::WorkerJob::kNoTimeout;
  const auto finishLocked = [&] {
    m_running = nullptr;
    worker->finishLocked(call, timeout, elapsedMs());
  };
  for (int calls = 0;; ++calls) {
    {
      // One lock ends a call and chooses the next.
      const std::lock_guard lock(m_mutex);
      if (worker != nullptr) finishLocked();
      if (calls == kMaxCallsPerInstant) throw std::logic_error("ManualClock: the workers never settle");
      uint64_t next = kNever;
      worker = pickLocked(call, next, self);
      if (worker == nullptr) return next;
    }
    timeout = os::WorkerJob::kNoTimeout;
    try {
      if (call == Call::kTimeout)
        timeout = worker->job.timeoutMs();
      else
        worker->job.step();
    } catch (...) {
      const std::lock_guard lock(m_mutex);
      finishLocked();
      throw;
    }
  }
}

}  // namespace rig
