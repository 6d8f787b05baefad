#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/os/Clock.h"

namespace test {

/// The process's clock while it lives; it moves only when told.
class ManualClock final : public os::IClock {
 public:
  explicit ManualClock(uint32_t startMs = 1000) : m_now(startMs) { os::setClock(this); }
  ~ManualClock() override { os::setClock(nullptr); }

  void advance(uint32_t ms) { m_now.fetch_add(ms); }

  uint32_t nowMs() override { return m_now.load(); }
  int64_t nowSeconds() override { return m_now.load() / 1000; }

  std::unique_ptr<os::IWorker> startWorker(os::WorkerJob) override { return std::make_unique<IdleWorker>(); }

 private:
  // The foundation starts no threads of its own.
  struct IdleWorker final : os::IWorker {
    void wake() override {}
    void stop() override {}
  };

  std::atomic<uint32_t> m_now;
};

}  // namespace test
