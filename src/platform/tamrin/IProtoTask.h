#pragma once

#include <cstdint>

class IProtoTask {
 public:
  virtual ~IProtoTask() = default;
  virtual void run() = 0;
  /// A mark that the task keeps for its thread. Ours attach no meaning to it.
  virtual void setFlag(bool flag) = 0;
  virtual bool getFlag() const = 0;
};

/// Runs tasks one at a time. Every operation may be called from any thread, also from inside a task.
class IProtoTaskThread {
 public:
  virtual ~IProtoTaskThread() = default;

  /// Runs the task every `periodMs`, first after one period, until it is removed; the poster keeps owning it.
  /// Posting it again re-arms it. Never waits for a running task.
  virtual void post(IProtoTask* task, uint32_t periodMs) = 0;

  /// Takes the task over, runs it once, in posting order, and deletes it. Never waits for a running task.
  virtual void post(IProtoTask* task) = 0;

  /// Afterwards the periodic task is neither run nor touched. From another thread this waits for its run in progress;
  /// a task may remove and delete itself. Harmless for a task that is not posted.
  virtual void remove(IProtoTask* task) = 0;

  /// Runs nothing any more.
  virtual void stop() = 0;

  /// Forgets the periodic tasks and deletes the one-shot tasks that are waiting.
  virtual void clear() = 0;
};
