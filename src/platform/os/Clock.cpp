/*
 * Sends each call for the time or for a worker through one atomic pointer, which starts at the
 * system's clock and may be swapped while other threads read it.
 */
#include "platform/os/Clock.h"

#include <atomic>
#include <chrono>
#include <utility>

#include "platform/os/ThreadWorker.h"

namespace os {
namespace {

class SystemClock final : public IClock {
 public:
  // Milliseconds of a monotonic clock, cut to 32 bits: they wrap as a millisecond tick counter of the system does.
  uint32_t nowMs() override {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    // The cut keeps differences right across the wrap: from 4294967290 to 4 is 10 in unsigned
    // arithmetic.
    return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
  }

  int64_t nowSeconds() override {
    const auto since = std::chrono::system_clock::now().time_since_epoch();
    return std::chrono::duration_cast<std::chrono::seconds>(since).count();
  }

  std::unique_ptr<IWorker> startWorker(WorkerJob job) override { return startThreadWorker(std::move(job)); }
};

SystemClock g_systemClock;
std::atomic<IClock*> g_clock = &g_systemClock;

IClock& clock() { return *g_clock.load(std::memory_order_acquire); }

}  // namespace

void setClock(IClock* replacement) {
  // Release pairs with the acquire in `clock()`: a thread that sees the new pointer also sees what
  // was written to that clock before.
  g_clock.store(replacement ? replacement : &g_systemClock, std::memory_order_release);
}

uint32_t nowMs() { return clock().nowMs(); }

int64_t nowSeconds() { return clock().nowSeconds(); }

std::unique_ptr<IWorker> startWorker(WorkerJob job) { return clock().startWorker(std::move(job)); }

}  // namespace os
