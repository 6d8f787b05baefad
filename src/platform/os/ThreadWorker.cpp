#include "platform/os/ThreadWorker.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <sched.h>
#endif

namespace os {
namespace {

// Asks for more of the processor than ordinary threads get. The lowest real-time priority already runs before every
// ordinary thread, and leaves the system's own real-time threads their place.
void raiseThisThread() {
#ifdef _WIN32
  SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_HIGHEST);
#else
  sched_param param{};
  param.sched_priority = sched_get_priority_min(SCHED_RR);
  pthread_setschedparam(pthread_self(), SCHED_RR, &param);  // Refused without the right; then it stays ordinary.
#endif
}

class ThreadWorker final : public IWorker {
 public:
  explicit ThreadWorker(WorkerJob job) : m_job(std::move(job)) {
    try {
      m_thread = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
      // No thread to give: the worker stays idle, as its contract allows.
    }
  }

  ~ThreadWorker() override { stop(); }

  void wake() override {
    {
      const std::lock_guard lock(m_lock);
      // Woken already and not yet up: the signal that was given still stands.
      if (std::exchange(m_woken, true)) return;
    }
    m_signal.notify_one();
  }

  void stop() override {
    {
      const std::lock_guard lock(m_lock);
      m_stopping = true;
    }
    m_signal.notify_one();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  void loop() {
    if (m_job.highPriority) raiseThisThread();
    std::unique_lock lock(m_lock);
    while (!m_stopping) {
      // Asked without the lock: the job may take a lock of its own under which another thread wakes us.
      lock.unlock();
      const uint32_t timeoutMs = m_job.timeoutMs ? m_job.timeoutMs() : WorkerJob::kNoTimeout;
      lock.lock();
      const auto ready = [this] { return m_woken || m_stopping; };
      if (timeoutMs == WorkerJob::kNoTimeout) {
        m_signal.wait(lock, ready);
      } else {
        m_signal.wait_for(lock, std::chrono::milliseconds(timeoutMs), ready);
      }
      if (m_stopping) break;
      m_woken = false;
      lock.unlock();
      if (m_job.step) m_job.step();
      lock.lock();
    }
  }

  WorkerJob m_job;
  // Guards the two flags; the job runs without it, so `wake` never waits for a step or a timeout.
  std::mutex m_lock;
  std::condition_variable m_signal;
  bool m_woken = false;
  bool m_stopping = false;
  std::thread m_thread;  // Last, so that it starts when the rest is ready.
};

}  // namespace

std::unique_ptr<IWorker> startThreadWorker(WorkerJob job) { return std::make_unique<ThreadWorker>(std::move(job)); }

}  // namespace os
