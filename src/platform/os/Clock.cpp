#include "platform/os/Clock.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace os {
namespace {

std::atomic<IClock*> g_clock{nullptr};

/// A thread that waits on a condition variable between its steps.
class ThreadWorker final : public IWorker {
 public:
  explicit ThreadWorker(WorkerJob job) : m_job(std::move(job)) {
    try {
      m_thread = std::thread([this] { loop(); });
    } catch (const std::system_error&) {
      // No thread to give: the worker takes no steps, as promised.
    }
  }
  ~ThreadWorker() override { stop(); }

  void wake() override {
    {
      std::lock_guard lock(m_mutex);
      m_woken = true;
    }
    m_changed.notify_one();
  }

  void stop() override {
    {
      std::lock_guard lock(m_mutex);
      m_stopping = true;
    }
    m_changed.notify_one();
    if (m_thread.joinable()) m_thread.join();
  }

 private:
  void loop() {
    for (;;) {
      const uint32_t timeout = m_job.timeoutMs();
      std::unique_lock lock(m_mutex);
      const auto ready = [this] { return m_woken || m_stopping; };
      if (timeout == WorkerJob::kNoTimeout)
        m_changed.wait(lock, ready);
      else
        m_changed.wait_for(lock, std::chrono::milliseconds(timeout), ready);
      if (m_stopping) return;
      m_woken = false;
      lock.unlock();
      m_job.step();
    }
  }

  WorkerJob m_job;
  std::mutex m_mutex;  // guards the two flags
  std::condition_variable m_changed;
  bool m_woken = false;
  bool m_stopping = false;
  std::thread m_thread;
};

}  // namespace

void setClock(IClock* clock) { g_clock = clock; }

uint32_t nowMs() {
  if (IClock* clock = g_clock) return clock->nowMs();
  const auto since = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

int64_t nowSeconds() {
  if (IClock* clock = g_clock) return clock->nowSeconds();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

std::unique_ptr<IWorker> startWorker(WorkerJob job) {
  if (IClock* clock = g_clock) return clock->startWorker(std::move(job));
  return std::make_unique<ThreadWorker>(std::move(job));
}

}  // namespace os
