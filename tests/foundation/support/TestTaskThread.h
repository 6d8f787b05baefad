#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/tamrin/IProtoTask.h"

namespace test {

/// A host task thread of the test's own, on a thread of its own, whose time moves only by `advance`. It keeps the
/// contract of `IProtoTaskThread`: one-shot tasks in posting order, periodic ones re-armed by a second post, `remove`
/// from another thread waits for a run in progress, and a task may remove and delete itself.
class TestTaskThread final : public IProtoTaskThread {
 public:
  TestTaskThread();
  ~TestTaskThread() override;

  void post(IProtoTask* task, uint32_t periodMs) override;
  void post(IProtoTask* task) override;
  void remove(IProtoTask* task) override;
  void stop() override;
  void clear() override;

  /// Moves time on, and returns once everything that became due has run.
  void advance(uint32_t ms);
  /// Returns once nothing is left to run now.
  void settle();
  /// Returns once the thread has taken up a task, which may be waiting for something.
  void waitUntilBusy();

  bool isHostThread() const { return std::this_thread::get_id() == m_thread.get_id(); }
  /// Periodic tasks known to the thread.
  size_t periodicCount() const;

 private:
  struct Periodic {
    uint32_t periodMs = 0;
    uint64_t dueMs = 0;
  };

  void loop();

  mutable std::mutex m_lock;  // Guards everything below.
  std::condition_variable m_changed;
  std::deque<std::unique_ptr<IProtoTask>> m_oneShots;
  std::map<IProtoTask*, Periodic> m_periodic;
  IProtoTask* m_running = nullptr;
  uint64_t m_nowMs = 0;
  bool m_busy = false;
  bool m_stopped = false;
  bool m_ending = false;
  std::thread m_thread;
};

}  // namespace test
