#pragma once

#include <cstdint>
#include <memory>

#include "platform/tamrin/IProtoTask.h"

/// One channel's way onto the host's task thread. Each task passes the gate to run, so whoever holds a `Pass` knows
/// that none of the channel's tasks is running, and after `stop` none ever will, whatever the host's queue still holds.
///
/// Whatever a task throws is logged and ends that run only; the tasks posted after it still run, in order.
class TaskGate final : public IProtoTaskThread {
  class State;

 public:
  /// Holds the gate. A thread that is inside already, in a task or with a pass, may take another.
  class [[nodiscard]] Pass {
   public:
    Pass(const Pass&) = delete;
    Pass& operator=(const Pass&) = delete;
    ~Pass();

   private:
    friend class TaskGate;
    explicit Pass(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
  };

  explicit TaskGate(IProtoTaskThread& host);
  TaskGate(const TaskGate&) = delete;
  TaskGate& operator=(const TaskGate&) = delete;
  ~TaskGate() override;

  /// Waits for the running task, so the caller must hold nothing that a task may wait for.
  Pass enter();

  /// Whether the calling thread holds the gate.
  bool isInside() const;

  /// Keeps `object` until the calling thread lets go of the gate: past the end of the running task (or of the batch it
  /// runs in) when called from one, else to the end of the caller's pass. It goes while the gate is still held, so no
  /// other task of the channel finds it. Outside the gate it goes at once.
  void keepUntilLeft(std::shared_ptr<void> object);

  void post(IProtoTask* task, uint32_t periodMs) override;
  void post(IProtoTask* task) override;

  // These three enter the gate, with the same caution as `enter`.
  void remove(IProtoTask* task) override;
  /// Clears, and drops whatever is posted from now on.
  void stop() override;
  void clear() override;

 private:
  class Ticker;
  class Drain;

  std::shared_ptr<State> m_state;  // Shared with what waits in the host's queue.
};
