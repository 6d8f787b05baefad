#pragma once

#include <cstdint>
#include <utility>

#include "platform/os/Clock.h"
#include "platform/os/Relaxed.h"
#include "platform/tamrin/IProtoPacket.h"
#include "platform/tamrin/IProtoTask.h"

/// A task that knows its thread.
class BaseTask : public IProtoTask {
 public:
  BaseTask(const BaseTask&) = delete;
  BaseTask& operator=(const BaseTask&) = delete;

  void setFlag(bool flag) override { m_flag = flag; }
  bool getFlag() const override { return m_flag; }

  /// Runs the task every `periodMs` from now on; if it is posted already, its period starts afresh.
  void post(uint32_t periodMs) {
    m_everPosted = true;
    m_thread.post(this, periodMs);
  }

  /// Ends the periodic runs. Off the task thread this waits for the channel's running task.
  void remove() {
    if (m_everPosted) m_thread.remove(this);
  }

  IProtoTaskThread& getTaskThread() const { return m_thread; }

 protected:
  explicit BaseTask(IProtoTaskThread& thread, bool flag = false) : m_thread(thread), m_flag(flag) {}

 private:
  IProtoTaskThread& m_thread;
  bool m_flag;
  os::Relaxed<bool> m_everPosted;
};

/// Calls a member function. As a timer it removes itself when it is destroyed, and its callback may destroy it.
template <class T>
class AudioTimerTask : public BaseTask {
 public:
  using Callback = void (T::*)();

  AudioTimerTask(IProtoTaskThread& thread, bool flag, T* target, Callback callback)
      : BaseTask(thread, flag), m_target(target), m_callback(callback) {}
  ~AudioTimerTask() override { remove(); }

  void run() override { (m_target->*m_callback)(); }

 private:
  T* m_target;
  Callback m_callback;
};

/// A timer that also measures the time between its runs, and so must outlive its callback.
template <class T>
class ProtoTimer final : public AudioTimerTask<T> {
 public:
  using AudioTimerTask<T>::AudioTimerTask;
  ~ProtoTimer() override { this->remove(); }

  void run() override {
    AudioTimerTask<T>::run();
    const uint32_t now = os::nowMs();
    m_elapsed = now - std::exchange(m_lastTime, now);
  }

  /// Milliseconds between the ends of the last two runs.
  uint32_t elapsed() const { return m_elapsed; }

 private:
  uint32_t m_lastTime = os::nowMs();
  uint32_t m_elapsed = 0;
};

/// Calls a member function with an argument that the task owns. The function may take a base of the argument.
template <class T, class A, class Param = A>
class AudioGeneralTask final : public BaseTask {
 public:
  using Callback = void (T::*)(const Param&);

  AudioGeneralTask(IProtoTaskThread& thread, T* target, Callback callback, A argument)
      : BaseTask(thread), m_argument(std::move(argument)), m_target(target), m_callback(callback) {}

  void run() override { (m_target->*m_callback)(m_argument); }

 private:
  A m_argument;
  T* m_target;
  Callback m_callback;
};

/// Calls a member function with a packet, which goes back to its pool with the task.
template <class T>
class AudioProtoTask final : public BaseTask {
 public:
  using Callback = void (T::*)(const IProtoPacket&);

  AudioProtoTask(IProtoTaskThread& thread, T* target, Callback callback, PacketPtr packet)
      : BaseTask(thread), m_packet(std::move(packet)), m_target(target), m_callback(callback) {}

  void run() override { (m_target->*m_callback)(*m_packet); }

 private:
  PacketPtr m_packet;
  T* m_target;
  Callback m_callback;
};

/// Builds a task and gives it to the thread for one run.
template <class Task, class... Arguments>
void postTask(IProtoTaskThread& thread, Arguments&&... arguments) {
  thread.post(new Task(thread, std::forward<Arguments>(arguments)...));
}

// One call on the task thread: without an argument, with a packet, or with a copy of anything else.

template <class T>
void postCall(IProtoTaskThread& thread, T* target, void (T::*callback)()) {
  postTask<AudioTimerTask<T>>(thread, false, target, callback);
}

template <class T>
void postCall(IProtoTaskThread& thread, T* target, void (T::*callback)(const IProtoPacket&), PacketPtr packet) {
  postTask<AudioProtoTask<T>>(thread, target, callback, std::move(packet));
}

template <class T, class Param, class A>
void postCall(IProtoTaskThread& thread, T* target, void (T::*callback)(const Param&), A argument) {
  postTask<AudioGeneralTask<T, A, Param>>(thread, target, callback, std::move(argument));
}
