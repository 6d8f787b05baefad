#include "foundation/TaskGate.h"

#include <atomic>
#include <cstddef>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/AudioLogCtrl.h"
#include "foundation/Tasks.h"
#include "platform/tav/Errors.h"

namespace {

// A task that throws is dropped here, not on the host's thread: the rest of its batch still runs, in order.
void runGuarded(IProtoTask& task) {
  try {
    task.run();
  } catch (const tav::PacketError& error) {
    ASDK_LOG("Task ended by a packet error:", error.what());
  } catch (const std::exception& error) {
    ASDK_LOG("Task ended by an error:", error.what());
  } catch (...) {
    ASDK_LOG("Task ended by an unknown error");
  }
}

}  // namespace

class TaskGate::State : public std::enable_shared_from_this<State> {
 public:
  explicit State(IProtoTaskThread& host) : m_host(host) {}

  void enter();
  void leave();
  bool isInside() const { return m_holder.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  void keep(std::shared_ptr<void> object);

  void postPeriodic(IProtoTask* task, uint32_t periodMs);
  void postOnce(std::unique_ptr<IProtoTask> task);
  void forgetDrain();

  // The rest is called inside the gate.
  void drain();
  void tick(const Ticker& ticker, IProtoTask* task);
  void remove(IProtoTask* task);
  void clear();
  void stop();

 private:
  using OneShots = std::vector<std::unique_ptr<IProtoTask>>;

  void retire(std::unique_ptr<Ticker> ticker);
  void removeRetired();

  IProtoTaskThread& m_host;

  // The gate itself. Its holder owns the depth, the batch and what it keeps.
  std::mutex m_gate;
  std::atomic<std::thread::id> m_holder;
  uint32_t m_depth = 0;
  OneShots m_batch;
  std::vector<std::shared_ptr<void>> m_kept;

  // Guards what has been posted. It is held briefly and never while a task runs, so posting does not wait.
  std::mutex m_lock;
  OneShots m_oneShots;
  std::map<IProtoTask*, std::unique_ptr<Ticker>> m_tickers;
  std::vector<std::unique_ptr<Ticker>> m_retired;  // Silent already, but still known to the host's thread.
  std::atomic<bool> m_hasRetired = false;
  bool m_drainPosted = false;
  bool m_stopped = false;
};

/// Stands on the host's thread for one posting of a periodic task. Each posting has its own, so removing an old one
/// late cannot cancel a newer.
class TaskGate::Ticker final : public BaseTask {
 public:
  Ticker(IProtoTaskThread& host, std::shared_ptr<State> state, IProtoTask* task)
      : BaseTask(host, task->getFlag()), m_state(std::move(state)), m_task(task) {}

  void run() override {
    const Pass pass(m_state);
    m_state->tick(*this, m_task);
  }

 private:
  std::shared_ptr<State> m_state;
  IProtoTask* m_task;
};

/// Stands on the host's thread for all the one-shot tasks that wait.
///
/// One is made for each batch, mostly on a thread that posts, and freed on the host's thread: the heap serves that
/// pattern from its slow path. So the block of the last one freed is kept for the next, of any gate; all are alike.
class TaskGate::Drain final : public BaseTask {
 public:
  Drain(IProtoTaskThread& host, std::shared_ptr<State> state) : BaseTask(host), m_state(std::move(state)) {}

  static void* operator new(size_t size) {
    if (void* kept = s_kept.exchange(nullptr, std::memory_order_acquire)) return kept;
    return ::operator new(size);
  }

  static void operator delete(void* block) {
    void* none = nullptr;
    if (!s_kept.compare_exchange_strong(none, block, std::memory_order_release, std::memory_order_relaxed))
      ::operator delete(block);
  }

  ~Drain() override {
    if (m_state) m_state->forgetDrain();
  }

  void run() override {
    const Pass pass(std::move(m_state));
    pass.m_state->drain();
  }

 private:
  std::shared_ptr<State> m_state;  // Null once it has run.

  // Kept for as long as the process runs, and so never destroyed before a late batch's end.
  static inline constinit std::atomic<void*> s_kept = nullptr;
};

void TaskGate::State::enter() {
  if (!isInside()) {
    m_gate.lock();
    m_holder.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  ++m_depth;
}

void TaskGate::State::leave() {
  // What the holder kept goes before its last pass ends, while no other task can start. A destructor may take a pass
  // of its own, or keep something more.
  while (m_depth == 1 && !m_kept.empty()) std::exchange(m_kept, {}).clear();
  if (--m_depth != 0) return;
  m_holder.store({}, std::memory_order_relaxed);
  m_gate.unlock();
  // The host's `remove` waits for a running ticker, which may itself have been waiting at the gate until now.
  if (m_hasRetired.load(std::memory_order_relaxed)) removeRetired();
}

void TaskGate::State::keep(std::shared_ptr<void> object) {
  if (isInside()) m_kept.push_back(std::move(object));
}

void TaskGate::State::postPeriodic(IProtoTask* task, uint32_t periodMs) {
  const std::lock_guard guard(m_lock);
  if (m_stopped) return;
  std::unique_ptr<Ticker>& ticker = m_tickers[task];
  if (ticker) retire(std::move(ticker));
  ticker = std::make_unique<Ticker>(m_host, shared_from_this(), task);
  ticker->post(periodMs);
}

// After a stop the task is dropped, outside the lock, since its destructor may post in turn.
void TaskGate::State::postOnce(std::unique_ptr<IProtoTask> task) {
  {
    const std::lock_guard guard(m_lock);
    if (m_stopped) return;
    m_oneShots.push_back(std::move(task));
    if (std::exchange(m_drainPosted, true)) return;
  }
  postTask<Drain>(m_host, shared_from_this());
}

void TaskGate::State::forgetDrain() {
  const std::lock_guard guard(m_lock);
  m_drainPosted = false;
}

void TaskGate::State::drain() {
  {
    const std::lock_guard guard(m_lock);
    m_batch.swap(m_oneShots);
    m_drainPosted = false;
  }
  for (std::unique_ptr<IProtoTask>& waiting : m_batch) {
    if (const auto task = std::move(waiting)) runGuarded(*task);
  }
  m_batch.clear();
}

void TaskGate::State::tick(const Ticker& ticker, IProtoTask* task) {
  {
    const std::lock_guard guard(m_lock);
    const auto current = m_tickers.find(task);
    if (current == m_tickers.end() || current->second.get() != &ticker) return;
  }
  runGuarded(*task);
}

void TaskGate::State::remove(IProtoTask* task) {
  const std::lock_guard guard(m_lock);
  if (auto entry = m_tickers.extract(task)) retire(std::move(entry.mapped()));
}

void TaskGate::State::clear() {
  OneShots dropped;  // Freed outside the lock, since a task's destructor may post.
  {
    const std::lock_guard guard(m_lock);
    dropped.swap(m_oneShots);
    for (auto& [task, ticker] : m_tickers) retire(std::move(ticker));
    m_tickers.clear();
  }
  for (std::unique_ptr<IProtoTask>& waiting : m_batch) waiting.reset();
}

void TaskGate::State::stop() {
  {
    const std::lock_guard guard(m_lock);
    m_stopped = true;
  }
  clear();
}

void TaskGate::State::retire(std::unique_ptr<Ticker> ticker) {
  m_retired.push_back(std::move(ticker));
  m_hasRetired.store(true, std::memory_order_relaxed);
}

void TaskGate::State::removeRetired() {
  std::vector<std::unique_ptr<Ticker>> retired;
  {
    const std::lock_guard guard(m_lock);
    retired.swap(m_retired);
    m_hasRetired.store(false, std::memory_order_relaxed);
  }
  for (const std::unique_ptr<Ticker>& ticker : retired) m_host.remove(ticker.get());
}

TaskGate::Pass::Pass(std::shared_ptr<State> state) : m_state(std::move(state)) { m_state->enter(); }

TaskGate::Pass::~Pass() { m_state->leave(); }

TaskGate::TaskGate(IProtoTaskThread& host) : m_state(std::make_shared<State>(host)) {}

TaskGate::~TaskGate() { stop(); }

TaskGate::Pass TaskGate::enter() { return Pass(m_state); }

bool TaskGate::isInside() const { return m_state->isInside(); }

void TaskGate::keepUntilLeft(std::shared_ptr<void> object) { m_state->keep(std::move(object)); }

void TaskGate::post(IProtoTask* task, uint32_t periodMs) { m_state->postPeriodic(task, periodMs); }

void TaskGate::post(IProtoTask* task) { m_state->postOnce(std::unique_ptr<IProtoTask>(task)); }

void TaskGate::remove(IProtoTask* task) {
  const Pass pass = enter();
  m_state->remove(task);
}

void TaskGate::stop() {
  const Pass pass = enter();
  m_state->stop();
}

void TaskGate::clear() {
  const Pass pass = enter();
  m_state->clear();
}
