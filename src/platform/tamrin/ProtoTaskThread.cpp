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
  periodMs = std::max<uint32_t>(periodMs, 1);
  {
    std::lock_guard lock(m_mutex);
    // Read under the lock, so that the timers are armed in the order of their times.
    const uint32_t now = os::nowMs();
    const auto found = std::ranges::find(m_timers, task, &Timer::task);
    const Timer timer{task, periodMs, now, ++m_posts};
    if (found != m_timers.end())
      *found = timer;
    else
      m_timers.push_back(timer);
    rescheduleLocked(now);
  }
  m_worker->wake();
}

void ProtoTaskThread::post(IProtoTask* task) {
  if (task == nullptr) return;
  bool first = false;
  {
    std::lock_guard lock(m_mutex);
    first = m_once.empty();
    m_once.emplace_back(task);
  }
  // The worker does not wait while one-shot tasks are waiting, so only the first of them needs to wake it.
  if (first) m_worker->wake();
}

void ProtoTaskThread::remove(IProtoTask* task) {
  std::unique_lock lock(m_mutex);
  if (std::erase_if(m_timers, [task](const Timer& timer) { return timer.task == task; }) != 0)
    rescheduleLocked(os::nowMs());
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
    m_firstDueInMs = os::WorkerJob::kNoTimeout;
    waiting.swap(m_once);
    waitWhileRunning(lock, nullptr);
  }
}

void ProtoTaskThread::waitWhileRunning(std::unique_lock<std::mutex>& lock, const IProtoTask* task) {
  // From inside a task the run in progress is the caller's own: waiting for it would never end.
  if (m_runningOn == std::this_thread::get_id()) return;
  ++m_waiters;
  m_ranOne.wait(lock, [&] { return m_running == nullptr || (task != nullptr && m_running != task); });
  --m_waiters;
}

uint32_t ProtoTaskThread::untilFirstTimerLocked(uint32_t now) const {
  if (m_firstDueInMs == os::WorkerJob::kNoTimeout) return os::WorkerJob::kNoTimeout;
  // Every time is read under the lock, so `now` is never before the schedule's.
  const uint32_t since = now - m_scheduledAtMs;
  return since >= m_firstDueInMs ? 0 : m_firstDueInMs - since;
}

void ProtoTaskThread::rescheduleLocked(uint32_t now) {
  uint32_t first = os::WorkerJob::kNoTimeout;
  for (const Timer& timer : m_timers) {
    const uint32_t elapsed = now - timer.armedAtMs;
    first = std::min(first, elapsed >= timer.periodMs ? 0 : timer.periodMs - elapsed);
  }
  m_scheduledAtMs = now;
  m_firstDueInMs = first;
}

void ProtoTaskThread::collectDueLocked(uint32_t now) {
  m_due.clear();
  for (Timer& timer : m_timers) {
    if (now - timer.armedAtMs < timer.periodMs) continue;
    // Keep to the period's grid unless a whole period was missed, which is skipped rather than caught up.
    timer.armedAtMs += timer.periodMs;
    if (now - timer.armedAtMs >= timer.periodMs) timer.armedAtMs = now;
    m_due.emplace_back(timer.task, timer.serial);
  }
  rescheduleLocked(now);
}

uint32_t ProtoTaskThread::timeoutMs() {
  std::lock_guard lock(m_mutex);
  if (m_stopped) return os::WorkerJob::kNoTimeout;
  if (!m_once.empty()) return 0;
  // The clock is read only when a timer waits.
  if (m_firstDueInMs == os::WorkerJob::kNoTimeout) return os::WorkerJob::kNoTimeout;
  return untilFirstTimerLocked(os::nowMs());
}

void ProtoTaskThread::step() {
  std::unique_lock lock(m_mutex);
  // The one-shot tasks that are waiting now, in order; those they post wait for the next step, so that a task that
  // posts itself again cannot hold the periodic ones off.
  for (size_t count = m_once.size(); count > 0 && !m_stopped && !m_once.empty(); --count) {
    std::unique_ptr<IProtoTask> task = std::move(m_once.front());
    m_once.pop_front();
    IProtoTask* const running = task.get();
    runUnlocked(lock, running, std::move(task));
  }
  // Each timer that is due runs once; a removal or a new post during the run is kept as it was made.
  if (m_firstDueInMs == os::WorkerJob::kNoTimeout) return;
  const uint32_t now = os::nowMs();
  if (untilFirstTimerLocked(now) != 0) return;
  collectDueLocked(now);
  // Only this thread steps, so the list stays its own while the lock is let go for each run.
  for (const auto& [task, serial] : m_due) {
    if (m_stopped) break;
    // An earlier task of this step may have removed or re-posted it.
    if (std::ranges::find(m_timers, serial, &Timer::serial) == m_timers.end()) continue;
    runUnlocked(lock, task);
  }
  m_due.clear();
}

void ProtoTaskThread::runUnlocked(std::unique_lock<std::mutex>& lock, IProtoTask* task,
                                  std::unique_ptr<IProtoTask> owned) {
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
  // A one-shot task goes before the lock is taken again, since its destructor may post, and while it still counts as
  // running.
  owned.reset();
  lock.lock();
  m_running = nullptr;
  m_runningOn = {};
  if (m_waiters != 0) m_ranOne.notify_all();
}
