#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace os {

/// What a thread of our own does: wait until it is woken or its timeout has passed, take one step, and so on.
struct WorkerJob {
  static constexpr uint32_t kNoTimeout = UINT32_MAX;

  std::function<uint32_t()> timeoutMs;  ///< Asked before every wait.
  std::function<void()> step;
  bool highPriority = false;  ///< A wish; the system may refuse it.
};

class IWorker {
 public:
  /// Stops the worker.
  virtual ~IWorker() = default;
  /// Ends the current or the next wait. Any thread; never blocks; harmless after `stop`.
  virtual void wake() = 0;
  /// Returns when no step runs or will run. Not to be called from a step.
  virtual void stop() = 0;
};

/// The source of time, and so of everything that waits for time to pass. A test's clock runs the workers itself.
class IClock {
 public:
  virtual ~IClock() = default;
  virtual uint32_t nowMs() = 0;
  virtual int64_t nowSeconds() = 0;
  virtual std::unique_ptr<IWorker> startWorker(WorkerJob job) = 0;
};

/// Replaces the process's clock, or restores the system's for null. The caller keeps it alive while it is in use.
void setClock(IClock* replacement);

/// Monotonic milliseconds. They wrap every 49 days, so only their differences mean anything.
uint32_t nowMs();

inline uint32_t elapsedSince(uint32_t thenMs) { return nowMs() - thenMs; }

/// Seconds since 1970.
int64_t nowSeconds();

/// Never null. If the system has no thread to give, the worker takes no steps.
std::unique_ptr<IWorker> startWorker(WorkerJob job);

}  // namespace os
