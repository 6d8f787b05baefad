#include "platform/tamrin/ProtoTaskThread.h"

#include <algorithm>
#include <exception>

#include "platform/os/Text.h"
#include "platform/qvbase/Log.h"

namespace {

void logFailure(const char* what) {
  const std::u16string text = u"ProtoTaskThread: a task failed: " + os::fromUtf8(what);
  DoLog(1, "Morvane", __FILE__, __LINE__, "ProtoTaskThread::step", text.c_str());
}

}  // namespace

ProtoTaskThread::ProtoTaskThread() {
  m_worker = os::startWorker({.timeoutMs = [this] { return timeoutMs(); }, .step = [this] { step(); }});
}

ProtoTaskThread::~ProtoTaskThread() {
  m_worker->stop();
  // The one-shot tasks that never ran go with their arguments, outside the lock since their destructors may post.
  std::deque<std::unique_ptr<IProtoTask>> left;
  {
    std::lock_guard lock(m_mutex);
    left.swap(m_once);
  }
}

void ProtoTaskThread::post(IProtoTask* task, uint32_t periodMs) {
  if (task == nullptr) return;
  const uint32_t now = os::nowMs();
  periodMs = std::max<uint32_t>(periodMs, 1);
  {
    std::lock_guard lock(m_mutex);
    const auto found = std::ranges::find(m_timers, task, &Timer::task);
    const Timer timer{task, periodMs, now, ++m_posts};
    if (found != m_timers.end())
      *found = timer;
    else
      m_timers.push_back(timer);
  }
  m_worker->wake();
}

void ProtoTaskThread::post(IProtoTask* task) {
  if (task == nullptr) return;
  {
    std::lock_guard lock(m_mutex);
    m_once.emplace_back(task);
  }
  m_worker->wake();
}

void ProtoTaskThread::remove(IProtoTask* task) {
  std::unique_lock lock(m_mutex);
  std::erase_if(m_timers, [task](const Timer& timer) { return timer.task == task; });
  waitWhileRunning(lock, task);
}

void ProtoTaskThread::stop() {
  {
    std::lock_guard lock(m_mutex);
    m_stopped = true;
  }
  m_worker->wake();
}

void ProtoTaskThread::clear() {
  std::deque<std::unique_ptr<IProtoTask>> waiting;
  {
    std::unique_lock lock(m_mutex);
    m_timers.clear();
    waiting.swap(m_once);
    waitWhileRunning(lock, nullptr);
  }
}

void ProtoTaskThread::waitWhileRunning(std::unique_lock<std::mutex>& lock, const IProtoTask* task) {
  // From inside a task the run in progress is the caller's own: waiting for it would never end.
  if (m_runningOn == std::this_thread::get_id()) return;
  m_ranOne.wait(lock, [&] { return m_running == nullptr || (task != nullptr && m_running != task); });
}

uint32_t ProtoTaskThread::timeoutMs() {
  const uint32_t now = os::nowMs();
  std::lock_guard lock(m_mutex);
  if (m_stopped) return os::WorkerJob::kNoTimeout;
  if (!m_once.empty()) return 0;
  uint32_t timeout = os::WorkerJob::kNoTimeout;
  for (const Timer& timer : m_timers) {
    const uint32_t elapsed = now - timer.armedAtMs;
    timeout = std::min(timeout, elapsed >= timer.periodMs ? 0 : timer.periodMs - elapsed);
  }
  return timeout;
}

void ProtoTaskThread::step() {
  std::unique_lock lock(m_mutex);
  // The one-shot tasks that are waiting now, in order; those they post wait for the next step, so that a task that
  // posts itself again cannot hold the periodic ones off.
  for (size_t count = m_once.size(); count > 0 && !m_stopped && !m_once.empty(); --count) {
    std::unique_ptr<IProtoTask> task = std::move(m_once.front());
    m_once.pop_front();
    runUnlocked(lock, task.get());
    lock.unlock();
    task.reset();
    lock.lock();
  }
  // Each timer that is due runs once; a removal or a new post during the run is kept as it was made.
  const uint32_t now = os::nowMs();
  std::vector<std::pair<IProtoTask*, uint64_t>> due;
  for (Timer& timer : m_timers) {
    if (now - timer.armedAtMs < timer.periodMs) continue;
    // Keep to the period's grid unless a whole period was missed, which is skipped rather than caught up.
    timer.armedAtMs += timer.periodMs;
    if (now - timer.armedAtMs >= timer.periodMs) timer.armedAtMs = now;
    due.emplace_back(timer.task, timer.serial);
  }
  for (const auto& [task, serial] : due) {
    if (m_stopped) break;
    // An earlier task of this step may have removed or re-posted it.
    if (std::ranges::find(m_timers, serial, &Timer::serial) == m_timers.end()) continue;
    runUnlocked(lock, task);
  }
}

void ProtoTaskThread::runUnlocked(std::unique_lock<std::mutex>& lock, IProtoTask* task) {
  m_running = task;
  m_runningOn = std::this_thread::get_id();
  lock.unlock();
  try {
    task->run();
  } catch (const std::exception& error) {
    logFailure(error.what());
  } catch (...) {
    logFailure("unknown exception");
  }
  lock.lock();
  m_running = nullptr;
  m_runningOn = {};
  m_ranOne.notify_all();
}
