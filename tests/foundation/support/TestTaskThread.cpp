/*
 * Runs tasks one at a time on its own thread, one-shots before periodic ones, against a
 * millisecond count that moves only when told. One mutex guards the state, and one condition
 * variable wakes both the loop and those waiting for it. Tasks run and are freed with the mutex
 * released, so they may call back in.
 */
#include "TestTaskThread.h"

#include <algorithm>
#include <utility>

namespace test {

TestTaskThread::TestTaskThread() : m_thread([this] { loop(); }) {}

TestTaskThread::~TestTaskThread() {
  {
    const std::lock_guard guard(m_lock);
    m_ending = true;
  }
  m_changed.notify_all();
  m_thread.join();
}

void TestTaskThread::post(IProtoTask* task, uint32_t periodMs) {
  {
    const std::lock_guard guard(m_lock);
    if (m_stopped) return;
    m_periodic[task] = {periodMs, m_nowMs + periodMs};
  }
  m_changed.notify_all();
}

void TestTaskThread::post(IProtoTask* task) {
  // Owned before the check, so that a task refused after `stop` is freed.
  std::unique_ptr<IProtoTask> owned(task);
  {
    const std::lock_guard guard(m_lock);
    if (m_stopped) return;
    m_oneShots.push_back(std::move(owned));
  }
  m_changed.notify_all();
}

void TestTaskThread::remove(IProtoTask* task) {
  std::unique_lock guard(m_lock);
  m_periodic.erase(task);
  // On the host's thread this would wait for the caller's own run and never end.
  if (!isHostThread()) m_changed.wait(guard, [&] { return m_running != task; });
}

void TestTaskThread::stop() {
  clear();
  const std::lock_guard guard(m_lock);
  m_stopped = true;
}

void TestTaskThread::clear() {
  // Declared before the guard, so the tasks are freed after the lock is released.
  std::deque<std::unique_ptr<IProtoTask>> dropped;
  const std::lock_guard guard(m_lock);
  m_periodic.clear();
  dropped.swap(m_oneShots);
}

void TestTaskThread::advance(uint32_t ms) {
  {
    const std::lock_guard guard(m_lock);
    m_nowMs += ms;
  }
  m_changed.notify_all();
  settle();
}

void TestTaskThread::settle() {
  std::unique_lock guard(m_lock);
  m_changed.wait(guard, [&] {
    if (m_busy || !m_oneShots.empty()) return false;
    for (const auto& [task, periodic] : m_periodic) {
      if (periodic.dueMs <= m_nowMs) return false;
    }
    return true;
  });
}

void TestTaskThread::waitUntilBusy() {
  std::unique_lock guard(m_lock);
  m_changed.wait(guard, [&] { return m_busy; });
}

size_t TestTaskThread::periodicCount() const {
  const std::lock_guard guard(m_lock);
  return m_periodic.size();
}

void TestTaskThread::loop() {
  std::unique_lock guard(m_lock);
  for (;;) {
    if (m_ending) break;
    if (!m_oneShots.empty()) {
      std::unique_ptr<IProtoTask> task = std::move(m_oneShots.front());
      m_oneShots.pop_front();
      m_busy = true;
      m_changed.notify_all();
      guard.unlock();
      task->run();
      // Freed while `m_busy` is still set, so `settle` cannot return before the task is gone.
      task.reset();
      guard.lock();
      m_busy = false;
      m_changed.notify_all();
      continue;
    }
    auto due = m_periodic.end();
    for (auto each = m_periodic.begin(); each != m_periodic.end(); ++each) {
      if (each->second.dueMs <= m_nowMs && (due == m_periodic.end() || each->second.dueMs < due->second.dueMs)) {
        due = each;
      }
    }
    if (due == m_periodic.end()) {
      m_changed.notify_all();
      m_changed.wait(guard);
      continue;
    }
    IProtoTask* const task = due->first;
    // Set before the run, which may erase the entry. It steps from the old due time: with a period
    // of 10 and time moved from 0 to 50, five runs follow. A period of 0 counts as 1, or the task
    // would stay due for ever.
    due->second.dueMs += std::max<uint32_t>(due->second.periodMs, 1);
    m_running = task;
    m_busy = true;
    m_changed.notify_all();
    guard.unlock();
    task->run();  // It may remove and delete itself: from here on only its address is compared.
    guard.lock();
    m_running = nullptr;
    m_busy = false;
    m_changed.notify_all();
  }
  std::deque<std::unique_ptr<IProtoTask>> dropped;
  dropped.swap(m_oneShots);
  guard.unlock();
}

}  // namespace test
