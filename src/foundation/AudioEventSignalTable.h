#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <utility>

#include "foundation/AudioEventMessage.h"
#include "foundation/Tasks.h"
#include "platform/qvbase/sigslot.h"

namespace xsignals {

template <class Signature>
class signal;

template <class Arg>
class signal<void(Arg)> final : public sigslot::signal1<Arg> {};

}  // namespace xsignals

using AudioEventSignal = xsignals::signal<void(const AudioEventMessage*)>;

/// One channel's signals, one for each message id.
class AudioEventSignalTable {
 public:
  static constexpr uint32_t kSignalCount = 39;

  /// Null for an id beyond the table.
  AudioEventSignal* getSignal(uint32_t id) { return id < kSignalCount ? &m_signals[id] : nullptr; }

  /// Connects a handler to the message that it takes.
  template <class T, class M>
  void connect(T* receiver, void (T::*handler)(const M&)) {
    connectTo<M>(receiver, handler);
  }

  /// Connects a handler that takes a common base to each of the messages named.
  template <class... Messages, class T, class Base>
  void connectTo(T* receiver, void (T::*handler)(const Base&)) {
    static_assert((std::derived_from<Messages, Base> && ...));
    (signalOf<Messages>().connect(receiver, handler), ...);
  }

  void disconnect(const sigslot::has_slots* receiver) {
    for (AudioEventSignal& signal : m_signals) signal.disconnect(receiver);
  }

  /// Calls the message's subscribers now, on this thread.
  template <class M>
  void emit(const M& message) {
    signalOf<M>().emit(&message);
  }

 private:
  template <class M>
  AudioEventSignal& signalOf() {
    return std::get<M::kId>(m_signals);
  }

  std::array<AudioEventSignal, kSignalCount> m_signals;
};

/// Whatever listens to a channel's messages.
class AudioEventSubscriber : public sigslot::has_slots {
 public:
  virtual void subscribe(AudioEventSignalTable& signals) = 0;
  virtual void unsubscribe(AudioEventSignalTable& signals) { signals.disconnect(this); }
};

/// Carries one message to its subscribers on the task thread.
template <class M>
class AudioEventMessagTask final : public BaseTask {
 public:
  AudioEventMessagTask(IProtoTaskThread& thread, AudioEventSignalTable& signals, M message)
      : BaseTask(thread), m_signals(signals), m_message(std::move(message)) {}

  void run() override { m_signals.emit(m_message); }

 private:
  AudioEventSignalTable& m_signals;
  M m_message;
};
